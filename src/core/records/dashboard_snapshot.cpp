/*
 * Builds immutable snapshots of a business and derives new ones from old. Each snapshot owns its
 * data and an index made over itself. A change copies the data, replaces parts of it, creates a
 * new snapshot and then lets the new index take over work from the old one. The source snapshot's
 * records stay as they were.
 */
#include "core/records/dashboard_snapshot.h"

#include "core/records/take_changes.h"

#include <QRegularExpression>

namespace carvelo {

// The index receives *this, so data_ must be filled first; its declaration before index_ in the
// class ensures that.
DashboardSnapshot::DashboardSnapshot(SnapshotData data)
    : data_(std::move(data)), index_(std::make_unique<SnapshotIndex>(*this)) {}

DashboardSnapshot::DashboardSnapshot(const DashboardSnapshot& other)
    : data_(other.data_), index_(std::make_unique<SnapshotIndex>(*this)) {}

DashboardSnapshot& DashboardSnapshot::operator=(const DashboardSnapshot& other) {
  // Self-assignment would only rebuild the index for the same records. Otherwise the data is
  // replaced before the new index is made over it.
  if (this != &other) {
    data_ = other.data_;
    index_ = std::make_unique<SnapshotIndex>(*this);
  }
  return *this;
}

qsizetype DashboardSnapshot::recordCount() const {
  const SnapshotData& d = data_;
  const BusinessLedger& l = d.ledger;
  // Related records count separately: a sale with two lines adds three.
  return d.suppliers.size() + d.medicines.size() + d.batches.size() + d.sales.size() + d.receipts.size() +
         d.purchases.size() + d.expenses.size() + d.saleLines.size() + d.purchaseLines.size() +
         d.stockMovements.size() + d.openingBalances.size() + l.parties().size() + l.payments().size() +
         l.returns().size() + l.reversals().size();
}

SnapshotPtr DashboardSnapshot::create(SnapshotData data) {
  return std::make_shared<const DashboardSnapshot>(std::move(data));
}

SnapshotPtr DashboardSnapshot::copyWith(SnapshotChanges changes) const {
  // Starting from a full copy keeps the reference date and the journal-order flag, which
  // SnapshotChanges cannot carry.
  SnapshotData data = data_;
  takeChanges(data.batches, changes.batches, data.sales, changes.sales, data.receipts, changes.receipts, data.purchases,
              changes.purchases, data.expenses, changes.expenses, data.medicines, changes.medicines, data.saleLines,
              changes.saleLines, data.purchaseLines, changes.purchaseLines, data.stockMovements, changes.stockMovements,
              data.openingBalances, changes.openingBalances, data.suppliers, changes.suppliers, data.ledger,
              changes.ledger);
  SnapshotPtr next = create(std::move(data));
  // The snapshot is const here, but a const unique_ptr still gives access to a mutable index, so
  // it can be filled after creation.
  next->index_->deriveFrom(*index_);
  return next;
}

SnapshotPtr DashboardSnapshot::onDay(const DateTime& day) const {
  SnapshotData data = data_;
  data.referenceDate = day;
  SnapshotPtr next = create(std::move(data));
  next->index_->shareDaylessParts(*index_);
  return next;
}

bool validIssuedInvoiceNumber(const Json& number, const Json& serial, const Json& fiscalYear) {
  if (!number.is_string() || !serial.is_number_integer() || !fiscalYear.is_string()) return false;
  const std::string year = fiscalYear.get<std::string>();
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (year.size() != 7 || year[4] != '/') return false;
  for (int i : {0, 1, 2, 3, 5, 6}) {
    if (!digit(year[i])) return false;
  }
  const int first = std::stoi(year.substr(0, 4));
  const int second = std::stoi(year.substr(5, 2));
  if (second != (first + 1) % 100) return false;
  // Tested as unsigned first, so a number above the signed 64-bit range is refused before the
  // conversion below.
  if (serial.is_number_unsigned() && serial.get<std::uint64_t>() > 999999) return false;
  const std::int64_t value = serial.get<std::int64_t>();
  if (value < 1 || value > 999999) return false;
  const std::string serialText = std::to_string(value);
  // The range check keeps the text within six digits, so the padding length cannot go below zero.
  // Serial 42 gets four zeros, giving "000042".
  const std::string expected = "INV-" + year + "-" + std::string(6 - serialText.size(), '0') + serialText;
  return number.get<std::string>() == expected;
}

}  // namespace carvelo
