#include "features/analytics/medicine_records.h"

namespace carvelo {
namespace {

// The records of one medicine dated in the range, in the list's order.
template <typename Record, typename IdOf>
PersistentList<Record> pick(const PersistentList<Record>& records, const QString& id, const ReportRange& range,
                            IdOf idOf) {
  // The range's days as field bounds: most records fall outside them, and
  // this test reads no text.
  const std::int64_t from = range.start.fieldMicros();
  const std::int64_t until = range.end.fieldMicros() + DateTime::kMicrosPerDay;
  PersistentList<Record> picked;
  for (const Record& record : records) {
    const std::int64_t at = record.date.fieldMicros();
    if (at < from || at >= until) continue;
    if (idOf(record) == id && range.contains(record.date)) picked.append(record);
  }
  return picked;
}

}  // namespace

MedicineRecords::MedicineRecords(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

SnapshotPtr MedicineRecords::narrowedTo(const Medicine& medicine, const ReportRange& range) const {
  if (last_ && lastId_ == medicine.id && lastRange_ == range) return last_;
  const DashboardSnapshot& s = *snapshot_;
  const QString& id = medicine.id;
  SnapshotData data;
  data.referenceDate = s.referenceDate();
  data.medicines = {medicine};
  // Every batch: stock is that of the reference day, whatever the range.
  for (const MedicineBatch& batch : s.batches()) {
    if (batch.medicineId == id) data.batches.append(batch);
  }
  data.saleLines = pick(s.saleLines(), id, range, [](const SaleLine& line) -> const QString& { return line.medicineId; });
  data.purchaseLines =
      pick(s.purchaseLines(), id, range, [](const PurchaseLine& line) -> const QString& { return line.medicineId; });
  data.stockMovements = pick(s.stockMovements(), id, range,
                             [](const StockMovement& movement) -> const QString& { return movement.medicineId; });
  LedgerData ledger;
  ledger.returns =
      pick(s.ledger().returns(), id, range, [](const LedgerReturn& r) -> const QString& { return r.medicineId; });
  data.ledger = BusinessLedger(std::move(ledger));
  last_ = DashboardSnapshot::create(std::move(data));
  lastId_ = id;
  lastRange_ = range;
  return last_;
}

}  // namespace carvelo
