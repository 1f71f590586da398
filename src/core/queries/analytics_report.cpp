/*
 * Computes sales, purchase, cash, stock and trend figures by scanning the lists of one snapshot.
 * Flow figures share one path: a DayBuckets maps a record's date to a bucket, and an adder such as
 * addSales accumulates signed amounts into one 128-bit sum per bucket. A single range figure is
 * the same run with one bucket, so totals and trends follow the same rules. Stock figures instead
 * go through the selected batches and the snapshot's reference date. Sums are narrowed to 64 bits
 * only at the end. The medicine search at the bottom is independent of the reports.
 */
#include "core/queries/analytics_report.h"

#include "core/queries/analytics_trend.h"
#include "core/records/issue_order.h"
#include "core/support/errors.h"
#include "core/support/wide_int.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

// All 128 bits set, shifted right once as unsigned, leaves the largest signed value, 2^127 - 1.
constexpr Int128 kMax128 = static_cast<Int128>(~static_cast<unsigned __int128>(0) >> 1);
constexpr Int128 kMin128 = -kMax128 - 1;

// Adds without wrapping; a sum that leaves 128 bits sticks at the bound.
void accumulate(Int128& sum, Int128 value) {
  // An addition can overflow only when both operands have the same sign, so the sign of the value
  // alone tells which bound was passed. The builtin has already stored the wrapped result in the
  // sum, which the bound replaces.
  if (__builtin_add_overflow(sum, value, &sum)) sum = value < 0 ? kMin128 : kMax128;
}

// The calendar days a figure covers, cut into consecutive buckets, so that
// a whole trend is summed in one pass over each list.
class DayBuckets {
 public:
  // The starts must be ascending, because the lookup is a binary search. Both end days are
  // inclusive, and the last bucket runs up to the last day.
  DayBuckets(std::int64_t first, std::int64_t last, std::vector<std::int64_t> starts)
      : first_(first), last_(last), starts_(std::move(starts)) {}

  std::size_t size() const { return starts_.size(); }

  // The bucket that holds the date's day, or -1 when the day is not covered.
  qsizetype at(const DateTime& date) const {
    const std::int64_t day = date.dayNumber();
    if (day < first_ || day > last_ || starts_.empty()) return -1;
    if (starts_.size() == 1) return 0;
    // Finds the last start not after the day. With starts 10, 17 and 24, day 17 makes upper_bound
    // point at index 2, so the result is bucket 1; day 16 gives bucket 0.
    return std::upper_bound(starts_.begin(), starts_.end(), day) - starts_.begin() - 1;
  }

 private:
  std::int64_t first_;
  std::int64_t last_;
  std::vector<std::int64_t> starts_;
};

using Sums = std::vector<Int128>;

std::int64_t referenceDayNumber(const AnalyticsReport& report) {
  return report.snapshot()->referenceDate().dayNumber();
}

// The range as one bucket, never past the snapshot's reference day.
DayBuckets rangeDays(const AnalyticsReport& report) {
  const std::int64_t first = report.range().start.dayNumber();
  // If the range begins after the reference day, the last day falls before the first, no date is
  // covered and the flow figures come out as zero.
  const std::int64_t last = std::min(report.range().end.dayNumber(), referenceDayNumber(report));
  return DayBuckets(first, last, {first});
}

// An absent filter accepts everything; when both are set, both must match.
bool passes(const AnalyticsReport& report, const QString& medicineId, const QString& batchId) {
  return (!report.medicineId() || *report.medicineId() == medicineId) &&
         (!report.batchId() || *report.batchId() == batchId);
}

bool selects(const AnalyticsReport& report, const MedicineBatch& batch) {
  // A batch's medicine id is itself optional. A batch without one compares unequal to any wanted
  // id, so it drops out once a medicine filter is set.
  return (!report.medicineId() || batch.medicineId == *report.medicineId()) &&
         (!report.batchId() || batch.id == *report.batchId());
}

// Calls `add(bucket, line)` for every confirmed line that passes the
// filters and lies in a bucket.
template <typename Line, typename Add>
void forConfirmedLines(const AnalyticsReport& report, const PersistentList<Line>& lines, const DayBuckets& days,
                       Add add) {
  for (const Line& line : lines) {
    if (line.status != ConfirmationStatus::confirmed) continue;
    if (!passes(report, line.medicineId, line.batchId)) continue;
    const qsizetype bucket = days.at(line.date);
    if (bucket >= 0) add(bucket, line);
  }
}

// Visits the returns of one party kind under the same filters and day limits as the lines. A
// return is placed by its own date, not by that of the original sale or purchase, so a bucket can
// go negative.
template <typename Add>
void forReturns(const AnalyticsReport& report, PartyKind kind, const DayBuckets& days, Add add) {
  for (const LedgerReturn& entry : report.snapshot()->ledger().returns()) {
    if (entry.kind != kind || !passes(report, entry.medicineId, entry.batchId)) continue;
    const qsizetype bucket = days.at(entry.date);
    if (bucket >= 0) add(bucket, entry);
  }
}

// Invoice totals when the report covers the whole business; a narrowed
// report can only sum the amounts of its own lines.
template <typename Invoice, typename Line>
void addInvoiceFlow(const AnalyticsReport& report, const PersistentList<Invoice>& invoices,
                    const PersistentList<Line>& lines, PartyKind returnKind, const DayBuckets& days, Sums& sums) {
  // Invoices are not tested against the medicine or batch filter, so their totals serve only the
  // unfiltered report. The returns below are filtered separately and are subtracted in both cases.
  if (!report.filtered()) {
    for (const Invoice& invoice : invoices) {
      const qsizetype bucket = days.at(invoice.date);
      if (bucket >= 0) accumulate(sums[bucket], invoice.totalMinor);
    }
  } else {
    forConfirmedLines(report, lines, days, [&](qsizetype bucket, const Line& line) {
      // 10 units at 250 with a discount of 100 add 2400. The cast comes before the multiplication,
      // so the product is formed in 128 bits.
      accumulate(sums[bucket], static_cast<Int128>(line.quantity) * line.unitPriceMinor - line.discountMinor);
    });
  }
  forReturns(report, returnKind, days, [&](qsizetype bucket, const LedgerReturn& entry) {
    // Widening before the minus sign keeps even the lowest 64-bit value negatable.
    accumulate(sums[bucket], -static_cast<Int128>(entry.amountMinor));
  });
}

void addSales(const AnalyticsReport& report, const DayBuckets& days, Sums& sums) {
  const DashboardSnapshot& snapshot = *report.snapshot();
  addInvoiceFlow(report, snapshot.sales(), snapshot.saleLines(), PartyKind::customer, days, sums);
}

void addPurchases(const AnalyticsReport& report, const DayBuckets& days, Sums& sums) {
  const DashboardSnapshot& snapshot = *report.snapshot();
  addInvoiceFlow(report, snapshot.purchases(), snapshot.purchaseLines(), PartyKind::supplier, days, sums);
}

// Receipts less cash refunded to customers plus cash back from suppliers.
void addIncome(const AnalyticsReport& report, const DayBuckets& days, Sums& sums) {
  // Receipts carry no filter test here, so this adder is meant for unfiltered reports only. Both
  // callers ensure that: incomeMinor returns early when filtered, and trends skips the call.
  for (const CashReceipt& receipt : report.snapshot()->receipts()) {
    const qsizetype bucket = days.at(receipt.date);
    if (bucket >= 0) accumulate(sums[bucket], receipt.amountMinor);
  }
  forReturns(report, PartyKind::customer, days, [&](qsizetype bucket, const LedgerReturn& entry) {
    accumulate(sums[bucket], -static_cast<Int128>(entry.cashMinor));
  });
  forReturns(report, PartyKind::supplier, days,
             [&](qsizetype bucket, const LedgerReturn& entry) { accumulate(sums[bucket], entry.cashMinor); });
}

// A reversal counts on its own day, not on the day of the expense.
void addExpenses(const AnalyticsReport& report, const DayBuckets& days, Sums& sums) {
  // Like income, expenses ignore the filters and rely on the callers to refuse a narrowed report.
  for (const Expense& expense : report.snapshot()->expenses()) {
    const qsizetype bucket = days.at(expense.date);
    if (bucket >= 0) accumulate(sums[bucket], expense.amountMinor);
  }
  for (const ExpenseReversal& reversal : report.snapshot()->ledger().reversals()) {
    const qsizetype bucket = days.at(reversal.date);
    if (bucket >= 0) accumulate(sums[bucket], -static_cast<Int128>(reversal.amountMinor));
  }
}

void addUnits(const AnalyticsReport& report, const DayBuckets& days, Sums& sums) {
  forConfirmedLines(report, report.snapshot()->saleLines(), days,
                    [&](qsizetype bucket, const SaleLine& line) { accumulate(sums[bucket], line.quantity); });
  // Returned units are taken off on the day of the return, so a range with more returns than sales
  // yields a negative figure.
  forReturns(report, PartyKind::customer, days, [&](qsizetype bucket, const LedgerReturn& entry) {
    accumulate(sums[bucket], -static_cast<Int128>(entry.quantity));
  });
}

using FlowAdder = void (*)(const AnalyticsReport&, const DayBuckets&, Sums&);

std::int64_t rangeFlow(const AnalyticsReport& report, FlowAdder add) {
  // The vector needs exactly one element, because rangeDays yields one bucket and the adders index
  // the sums by bucket without a bounds check.
  Sums sums(1, 0);
  add(report, rangeDays(report), sums);
  return saturateToInt64(sums[0]);
}

// Selects the records of the range, sorts small keys for them and hands the sorted positions to a
// RecordList together with the snapshot. Status is not tested, so unconfirmed records appear too,
// unlike in the sums.
template <typename Record>
RecordList<Record> history(const AnalyticsReport& report, const PersistentList<Record>& records) {
  const DayBuckets days = rangeDays(report);
  const SnapshotIndex& index = report.snapshot()->index();
  // In journal order a record's place is its position in its list.
  const bool journal = report.snapshot()->inJournalOrder();
  // Sort (date, issue place, position) keys, never the records themselves.
  struct Picked {
    std::int64_t date;
    std::optional<std::int64_t> issued;
    qsizetype position;
  };
  std::vector<Picked> picked;
  for (qsizetype i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    if (passes(report, record.medicineId, record.batchId) && days.at(record.date) >= 0) {
      // The position is used as the issue place only when the snapshot is in journal order;
      // otherwise the place is looked up through the index and may be absent.
      picked.push_back(
          {record.date.fieldMicros(), journal ? std::optional<std::int64_t>(i) : issueOrderOf(index, record), i});
    }
  }
  // Later dates come first and the issue place settles equal dates. The sort is stable, so records
  // that still tie keep their list order.
  std::stable_sort(picked.begin(), picked.end(), [](const Picked& a, const Picked& b) {
    if (a.date != b.date) return a.date > b.date;
    return issuedNewer(a.issued, b.issued);
  });
  std::vector<qsizetype> positions;
  positions.reserve(picked.size());
  for (const Picked& entry : picked) positions.push_back(entry.position);
  return RecordList<Record>(report.snapshot(), records, std::move(positions));
}

template <typename Line>
std::optional<UnitPriceRange> priceRange(const AnalyticsReport& report, const PersistentList<Line>& lines) {
  std::optional<UnitPriceRange> range;
  forConfirmedLines(report, lines, rangeDays(report), [&](qsizetype, const Line& line) {
    // The first line sets both ends, and later ones only widen them: prices 120, 95 and 140 give
    // 95 to 140. With no matching line the range stays absent instead of reading as zero.
    if (!range) {
      range = UnitPriceRange{line.unitPriceMinor, line.unitPriceMinor};
    } else {
      range->lowMinor = std::min(range->lowMinor, line.unitPriceMinor);
      range->highMinor = std::max(range->highMinor, line.unitPriceMinor);
    }
  });
  return range;
}

// Sums per key, keeping the order in which keys first appear.
class OrderedTotals {
 public:
  // Returns the sum for a key, creating it at 0 on first use. The reference is good only until
  // another new key is added, since the vector may then move its elements, so callers use it at
  // once.
  Int128& operator[](const QString& key) {
    const auto found = positions_.constFind(key);
    if (found != positions_.constEnd()) return entries_[*found].second;
    // The size must be read before the entry is appended, as it is the new entry's position.
    positions_.insert(key, entries_.size());
    entries_.emplace_back(key, 0);
    return entries_.back().second;
  }
  const std::vector<std::pair<QString, Int128>>& entries() const { return entries_; }

 private:
  QHash<QString, std::size_t> positions_;
  std::vector<std::pair<QString, Int128>> entries_;
};

}  // namespace

AnalyticsReport::AnalyticsReport(SnapshotPtr snapshot, ReportRange range, std::optional<QString> medicineId,
                                 std::optional<QString> batchId)
    : snapshot_(std::move(snapshot)),
      range_(std::move(range)),
      medicineId_(std::move(medicineId)),
      batchId_(std::move(batchId)) {
  // Tests the member, because the parameter has already been moved from. The other methods
  // dereference the snapshot without a check and depend on this one.
  if (!snapshot_) throw ArgumentError(QStringLiteral("An analytics report needs a snapshot."));
}

RecordList<SaleLine> AnalyticsReport::salesHistory() const { return history(*this, snapshot_->saleLines()); }

RecordList<PurchaseLine> AnalyticsReport::purchaseHistory() const { return history(*this, snapshot_->purchaseLines()); }

RecordList<StockMovement> AnalyticsReport::movementHistory() const {
  return history(*this, snapshot_->stockMovements());
}

std::optional<UnitPriceRange> AnalyticsReport::salePriceRange() const {
  return priceRange(*this, snapshot_->saleLines());
}

std::optional<UnitPriceRange> AnalyticsReport::purchasePriceRange() const {
  return priceRange(*this, snapshot_->purchaseLines());
}

std::int64_t AnalyticsReport::salesMinor() const { return rangeFlow(*this, addSales); }

std::int64_t AnalyticsReport::purchasesMinor() const { return rangeFlow(*this, addPurchases); }

std::optional<std::int64_t> AnalyticsReport::incomeMinor() const {
  // Absent is not the same as zero: the adder cannot narrow receipts to a medicine or batch, so no
  // figure is given.
  if (filtered()) return std::nullopt;
  return rangeFlow(*this, addIncome);
}

std::optional<std::int64_t> AnalyticsReport::expensesMinor() const {
  if (filtered()) return std::nullopt;
  return rangeFlow(*this, addExpenses);
}

std::int64_t AnalyticsReport::unitsSold() const { return rangeFlow(*this, addUnits); }

QList<MedicineBatch> AnalyticsReport::selectedBatches() const {
  QList<MedicineBatch> result;
  for (const MedicineBatch& batch : snapshot_->batches()) {
    if (selects(*this, batch)) result.append(batch);
  }
  return result;
}

namespace {

// Calls `use(batch)` for each selected batch that can be sold on the
// reference date.
template <typename Use>
void forAvailable(const AnalyticsReport& report, Use use) {
  const DateTime& referenceDate = report.snapshot()->referenceDate();
  for (const MedicineBatch& batch : report.snapshot()->batches()) {
    if (selects(report, batch) && batch.isAvailableAt(referenceDate)) use(batch);
  }
}

}  // namespace

std::int64_t AnalyticsReport::availableStock() const {
  Int128 units = 0;
  forAvailable(*this, [&](const MedicineBatch& batch) { accumulate(units, batch.quantity); });
  return saturateToInt64(units);
}

std::optional<DateTime> AnalyticsReport::nearestExpiry() const {
  std::optional<DateTime> nearest;
  forAvailable(*this, [&](const MedicineBatch& batch) {
    // Expiries are reduced to inventory days before they are compared, and the result is that day,
    // not the batch's raw expiry value.
    const DateTime expiry = inventoryDay(batch.expiresAt);
    if (!nearest || expiry.fieldMicros() < nearest->fieldMicros()) nearest = expiry;
  });
  return nearest;
}

// Values the available units at the current selling price in the catalogue, not at what was paid:
// 12 units at 350 add 4200. Batches with no medicine id, or with an id missing from the catalogue,
// add nothing.
std::int64_t AnalyticsReport::stockValueMinor() const {
  // The first catalogue entry of an id sets its price.
  QHash<QString, std::int64_t> prices;
  for (const Medicine& medicine : snapshot_->medicines()) {
    if (!prices.contains(medicine.id)) {
      prices.insert(medicine.id, medicine.currentSellingPriceMinor);
    }
  }
  Int128 value = 0;
  forAvailable(*this, [&](const MedicineBatch& batch) {
    if (!batch.medicineId) return;
    const auto price = prices.constFind(*batch.medicineId);
    if (price == prices.constEnd()) return;
    accumulate(value, static_cast<Int128>(batch.quantity) * *price);
  });
  return saturateToInt64(value);
}

// Builds one set of bucket starts and lets each adder fill its own sums, so the point at index i
// combines the i-th element of each vector with the i-th label.
QList<ReportPoint> AnalyticsReport::trends() const {
  const QList<TrendBucket> buckets = trendBuckets(range_);
  if (buckets.isEmpty()) return {};
  std::vector<std::int64_t> starts;
  starts.reserve(static_cast<std::size_t>(buckets.size()));
  for (const TrendBucket& bucket : buckets) starts.push_back(bucket.start.dayNumber());
  // Each bucket is a range of its own seen from the range's day, so neither
  // that day nor the snapshot's may be passed.
  const std::int64_t last =
      std::min({range_.end.dayNumber(), range_.referenceDay.dayNumber(), referenceDayNumber(*this)});
  // The first start must be read before the vector is moved into the buckets on the next
  // statement.
  const std::int64_t first = starts.front();
  const DayBuckets days(first, last, std::move(starts));

  const std::size_t count = days.size();
  Sums sales(count, 0), purchases(count, 0), income(count, 0), expenses(count, 0), units(count, 0);
  addSales(*this, days, sales);
  addPurchases(*this, days, purchases);
  addUnits(*this, days, units);
  // Income and expenses are gathered only for an unfiltered report; otherwise their vectors stay
  // at zero and are never copied into the points.
  const bool wholeBusiness = !filtered();
  if (wholeBusiness) {
    addIncome(*this, days, income);
    addExpenses(*this, days, expenses);
  }

  QList<ReportPoint> points;
  points.reserve(buckets.size());
  // Buckets that begin after the last covered day still get a point, with zero figures, so the
  // number of points always matches the number of buckets.
  for (std::size_t i = 0; i < count; ++i) {
    ReportPoint point{buckets[static_cast<qsizetype>(i)].label,
                      saturateToInt64(sales[i]),
                      saturateToInt64(purchases[i]),
                      std::nullopt,
                      std::nullopt,
                      saturateToInt64(units[i])};
    if (wholeBusiness) {
      point.incomeMinor = saturateToInt64(income[i]);
      point.expensesMinor = saturateToInt64(expenses[i]);
    }
    points.append(point);
  }
  return points;
}

// Totals units by medicine id rather than name, so two medicines with the same name remain
// separate items. Sales and customer returns within the range are netted before the selection.
QList<DistributionItem> AnalyticsReport::topMedicines() const {
  OrderedTotals units;
  const DayBuckets days = rangeDays(*this);
  forConfirmedLines(*this, snapshot_->saleLines(), days,
                    [&](qsizetype, const SaleLine& line) { accumulate(units[line.medicineId], line.quantity); });
  forReturns(*this, PartyKind::customer, days, [&](qsizetype, const LedgerReturn& entry) {
    accumulate(units[entry.medicineId], -static_cast<Int128>(entry.quantity));
  });

  QHash<QString, QString> names;
  for (const Medicine& medicine : snapshot_->medicines()) {
    // The first catalogue entry of an id supplies its name, as it does its price in the stock
    // value.
    if (!names.contains(medicine.id)) names.insert(medicine.id, medicine.name);
  }
  QList<DistributionItem> items;
  for (const auto& [medicineId, count] : units.entries()) {
    // A medicine with 5 units sold and 5 returned nets to 0 and is left out, as is one with more
    // returns than sales.
    if (count <= 0) continue;
    // An id with no catalogue entry is shown under the id itself.
    items.append({names.value(medicineId, medicineId), saturateToInt64(count)});
  }
  std::stable_sort(items.begin(), items.end(), [](const DistributionItem& a, const DistributionItem& b) {
    if (a.value != b.value) return a.value > b.value;
    return a.label < b.label;
  });
  return items;
}

// Looks at all selected batches, not just those available for sale, since expired stock has to be
// counted as well.
QList<DistributionItem> AnalyticsReport::expiryDistribution() const {
  const DateTime day = inventoryDay(snapshot_->referenceDate());
  Int128 expired = 0;
  Int128 soon = 0;
  Int128 later = 0;
  for (const MedicineBatch& batch : snapshot_->batches()) {
    if (!selects(*this, batch)) continue;
    const BatchLifecycle lifecycle(batch, day);
    // Expiry is tested first, so nearExpiry decides only between the other two groups. A batch
    // with 0 days remaining is not yet counted as expired.
    Int128& bucket = lifecycle.remainingDays() < 0 ? expired : lifecycle.nearExpiry() ? soon : later;
    accumulate(bucket, batch.quantity);
  }
  return {{QStringLiteral("Expired"), saturateToInt64(expired)},
          {QStringLiteral("Within 3 months"), saturateToInt64(soon)},
          {QStringLiteral("Later"), saturateToInt64(later)}};
}

QList<DistributionItem> AnalyticsReport::inventoryDistribution() const {
  OrderedTotals units;
  // The key is the name held by the batch, so batches of different medicines sharing a name are
  // merged, and a batch with no medicine id still counts.
  forAvailable(*this, [&](const MedicineBatch& batch) { accumulate(units[batch.medicineName], batch.quantity); });
  QList<DistributionItem> items;
  for (const auto& [name, count] : units.entries()) items.append({name, saturateToInt64(count)});
  return items;
}

bool Medicine::matches(const QString& query) const {
  const QString needle = query.trimmed().toLower();
  // A blank query matches every medicine, so a search with an empty box returns the full list.
  if (needle.isEmpty()) return true;
  // A case-insensitive substring test on four fields, where one hit is enough: " Para " is reduced
  // to "para" and finds "Paracetamol".
  return name.toLower().contains(needle) || generic.toLower().contains(needle) ||
         manufacturer.toLower().contains(needle) || category.toLower().contains(needle);
}

QList<Medicine> Medicine::search(const QList<Medicine>& medicines, const QString& query) {
  QList<Medicine> result;
  for (const Medicine& medicine : medicines) {
    if (medicine.matches(query)) result.append(medicine);
  }
  return result;
}

}  // namespace carvelo
