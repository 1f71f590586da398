/*
 * Computes the dashboard figures by scanning the lists of one snapshot against its reference day.
 * Dates are compared as field microseconds: DaySpan answers whether a record falls on or before
 * that day, and Buckets maps a date to a chart position. Stock figures start from the positions of
 * the available batches, while money figures add up records and then take off or add the returns
 * and reversals from the ledger. Totals stay in 128 bits until the last step, where they are
 * saturated to 64.
 */
#include "core/queries/dashboard_figures.h"

#include "core/records/calendar.h"
#include "core/records/issue_order.h"
#include "core/support/wide_int.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

// Fixed English names: the chart labels never follow the machine's locale.
constexpr std::array<const char*, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// In the declaration order of FinancialPeriod: the name functions below cast between the enum
// value and this index, so both must change together.
constexpr std::array<const char*, 3> kPeriodNames = {"daily", "monthly", "yearly"};

// The month must be 1 to 12, since it indexes the table directly.
QString monthAbbreviation(int month) { return QLatin1String(kMonthAbbreviations[month - 1]); }

// Orders ids the same way on every machine, without locale or case folding: "B" comes before "a",
// and a prefix comes before the longer text.
bool codeUnitLess(const QString& a, const QString& b) {
  // QChar compares its 16-bit value, so surrogates are never combined.
  return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

// The reference day as a half-open span of field microseconds. A date's
// fields are compared without conversion, so a date lies on a calendar day
// exactly when its microseconds fall inside that day's span.
struct DaySpan {
  std::int64_t start = 0;
  std::int64_t end = 0;

  // The end is computed from the start, which works because start is declared first and so is
  // initialized first.
  explicit DaySpan(const DateTime& date)
      : start(inventoryDay(date).fieldMicros()), end(start + DateTime::kMicrosPerDay) {}

  bool isToday(const DateTime& date) const {
    const std::int64_t micros = date.fieldMicros();
    return micros >= start && micros < end;
  }
  // Compares with the end of the day, so a record later on the reference day than the reference
  // time itself still counts.
  bool asOfReference(const DateTime& date) const { return date.fieldMicros() < end; }
};

// Adds up what `amount` reads from the records dated on the reference day. The sum is left
// unsaturated so that callers can still subtract from it exactly.
template <typename Record, typename Amount>
Int128 sumToday(const PersistentList<Record>& records, const DaySpan& today, Amount amount) {
  Int128 sum = 0;
  for (const Record& record : records) {
    if (today.isToday(record.date)) sum += amount(record);
  }
  return sum;
}

// The member pointer selects which amount of a return is summed: its full value for sales and
// purchases, or its cash part for income.
Int128 returnsToday(const BusinessLedger& ledger, const DaySpan& today, PartyKind kind,
                    std::int64_t LedgerReturn::*field) {
  Int128 sum = 0;
  for (const LedgerReturn& ret : ledger.returns()) {
    if (ret.kind == kind && today.isToday(ret.date)) sum += ret.*field;
  }
  return sum;
}

// The positions of the batches available on the reference day, in list order.
std::vector<qsizetype> availableBatches(const DashboardSnapshot& snapshot) {
  // Positions are collected instead of batches, so callers read the batches in place and copy just
  // those they return.
  std::vector<qsizetype> positions;
  const PersistentList<MedicineBatch>& batches = snapshot.batches();
  for (qsizetype i = 0; i < batches.size(); ++i) {
    if (batches[i].isAvailableAt(snapshot.referenceDate())) positions.push_back(i);
  }
  return positions;
}

// The buckets of one chart: starts[i] begins bucket i and starts[n] is the
// end of the reference day, so later dates fall outside every bucket.
struct Buckets {
  std::vector<std::int64_t> starts;
  QList<QString> labels;

  // The bucket holding the date, or -1.
  int indexOf(const DateTime& date) const {
    // Needs at least one start. The range check comes first, so the search below can yield neither
    // the beginning nor the end of the list.
    const std::int64_t micros = date.fieldMicros();
    if (micros < starts.front() || micros >= starts.back()) return -1;
    // Finds the first start after the date; the bucket is the one before it. With starts 0, 10, 20
    // and 30, the value 10 finds index 2 and so lies in bucket 1.
    const auto next = std::upper_bound(starts.begin(), starts.end(), micros);
    return static_cast<int>(next - starts.begin()) - 1;
  }
};

// Builds the buckets oldest first, with one more start than labels. A bucket stops where the next
// one starts, so no date falls between two of them or into both.
Buckets bucketsFor(FinancialPeriod period, const DateTime& referenceDate) {
  const DateTime referenceDay = inventoryDay(referenceDate);
  const int count = period == FinancialPeriod::daily ? 7 : period == FinancialPeriod::monthly ? 12 : 5;
  Buckets buckets;
  buckets.starts.reserve(count + 1);
  buckets.labels.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Units to go back from the reference day: for the daily chart, 6 for the first bucket down to
    // 0 for the last.
    const int k = count - 1 - i;
    DateTime start;
    QString label;
    switch (period) {
      case FinancialPeriod::daily:
        start = referenceDay.addDays(-k);
        label = QString::number(start.day()) + QLatin1Char(' ') + monthAbbreviation(start.month());
        break;
      case FinancialPeriod::monthly:
        // Counts back from the first of the month, so the length of a month plays no part. In
        // March 2026 the twelve buckets run from April 2025 to March 2026.
        start = monthsAfter(DateTime::utc(referenceDay.year(), referenceDay.month(), 1), -k);
        label = monthAbbreviation(start.month()) + QLatin1Char(' ') + QString::number(start.year());
        break;
      case FinancialPeriod::yearly:
        start = DateTime::utc(referenceDay.year() - k, 1, 1);
        label = QString::number(start.year());
        break;
    }
    buckets.starts.push_back(start.fieldMicros());
    buckets.labels.push_back(label);
  }
  // Closes the last bucket at the end of the reference day, even when its month or year goes on.
  buckets.starts.push_back(DaySpan(referenceDate).end);
  return buckets;
}

}  // namespace

QString toName(FinancialPeriod period) { return QLatin1String(kPeriodNames[static_cast<std::size_t>(period)]); }

QString toString(FinancialPeriod period) { return QStringLiteral("FinancialPeriod.") + toName(period); }

// The match is exact and case-sensitive; another text gives nullopt, leaving the fallback to the
// caller.
std::optional<FinancialPeriod> financialPeriodFromName(QStringView name) {
  for (std::size_t i = 0; i < kPeriodNames.size(); ++i) {
    if (name == QLatin1String(kPeriodNames[i])) return static_cast<FinancialPeriod>(i);
  }
  return std::nullopt;
}

// Shares ownership of the snapshot, which must not be null because the figures dereference it.
// owner_ is declared before snapshot_, so the raw pointer is taken after the move has filled it.
DashboardFigures::DashboardFigures(SnapshotPtr snapshot) : owner_(std::move(snapshot)), snapshot_(owner_.get()) {}

// Leaves owner_ empty, so nothing here extends the snapshot's life.
DashboardFigures::DashboardFigures(const DashboardSnapshot& snapshot) : snapshot_(&snapshot) {}

// Looks at the lists without checking dates: a single record dated after the reference day makes
// this false although the figures leave it out.
bool DashboardFigures::isEmpty() const {
  const DashboardSnapshot& s = *snapshot_;
  return s.batches().isEmpty() && s.sales().isEmpty() && s.receipts().isEmpty() && s.purchases().isEmpty() &&
         s.expenses().isEmpty() && s.medicines().isEmpty() && s.saleLines().isEmpty() && s.purchaseLines().isEmpty() &&
         s.stockMovements().isEmpty() && s.openingBalances().isEmpty();
}

// Works in two passes: the first finds the cutoff time from the dates, the second gathers the
// sales from that time on and sorts just those.
QList<Sale> DashboardFigures::recentSales() const {
  constexpr std::size_t kLimit = 5;
  const DaySpan today(snapshot_->referenceDate());
  const PersistentList<Sale>& sales = snapshot_->sales();
  // The fifth newest time first, read from the dates alone: many sales share
  // a time, and comparing their ids would read every sale's id.
  std::vector<std::int64_t> newest;
  newest.reserve(kLimit + 1);
  for (const Sale& sale : sales) {
    if (!today.asOfReference(sale.date)) continue;
    const std::int64_t micros = sale.date.fieldMicros();
    // Once five times are held, one equal to the oldest could not change the cutoff, so it is
    // skipped too.
    if (newest.size() == kLimit && micros <= newest.back()) continue;
    // The list is kept in descending order, hence the reversed comparison. A sixth entry pushes
    // out the oldest on the next line.
    newest.insert(std::upper_bound(newest.begin(), newest.end(), micros, std::greater<>()), micros);
    if (newest.size() > kLimit) newest.pop_back();
  }
  if (newest.empty()) return {};
  // Only the sales from that time on are ordered, newest first, equal
  // times in the order the journal brought them or the service issued
  // them, else by id; the list never moves what it holds.
  const std::int64_t from = newest.back();
  const bool journal = snapshot_->inJournalOrder();
  std::vector<std::pair<const Sale*, std::optional<std::int64_t>>> picked;
  for (qsizetype i = 0; i < sales.size(); ++i) {
    const Sale& sale = sales[i];
    if (today.asOfReference(sale.date) && sale.date.fieldMicros() >= from) {
      // In journal order the list position itself is the rank; otherwise the rank comes from the
      // sale and may be absent.
      picked.emplace_back(&sale, journal ? std::optional<std::int64_t>(i) : issueOrderOf(sale));
    }
  }
  const auto newer = [](const auto& a, const auto& b) {
    const std::int64_t ma = a.first->date.fieldMicros();
    const std::int64_t mb = b.first->date.fieldMicros();
    if (ma != mb) return ma > mb;
    // Asked in both directions, because neither sale may count as newer; the ids then settle the
    // tie.
    if (issuedNewer(a.second, b.second)) return true;
    if (issuedNewer(b.second, a.second)) return false;
    return codeUnitLess(a.first->id, b.first->id);
  };
  const std::size_t count = std::min(kLimit, picked.size());
  // Just the first `count` entries need to be in order; the rest of the picked sales are dropped.
  std::partial_sort(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(count), picked.end(), newer);
  QList<Sale> result;
  result.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i) result.push_back(*picked[i].first);
  return result;
}

std::int64_t DashboardFigures::availableStock() const {
  Int128 sum = 0;
  for (const qsizetype i : availableBatches(*snapshot_)) sum += snapshot_->batches()[i].quantity;
  return saturateToInt64(sum);
}

QList<MedicineBatch> DashboardFigures::expiringBatches() const {
  // Available batches are not expired, so the limit alone decides near expiry.
  const std::int64_t limit = addMonthsClamped(snapshot_->referenceDate()).fieldMicros();
  const PersistentList<MedicineBatch>& batches = snapshot_->batches();
  std::vector<std::pair<std::int64_t, qsizetype>> expiring;
  for (const qsizetype i : availableBatches(*snapshot_)) {
    // Reduced to the day, so batches that expire at different hours of one day tie and are ordered
    // by id.
    const std::int64_t expiryDay = inventoryDay(batches[i].expiresAt).fieldMicros();
    if (expiryDay <= limit) expiring.emplace_back(expiryDay, i);
  }
  std::sort(expiring.begin(), expiring.end(), [&batches](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return codeUnitLess(batches[a.second].id, batches[b.second].id);
  });
  QList<MedicineBatch> result;
  result.reserve(static_cast<qsizetype>(expiring.size()));
  for (const auto& entry : expiring) result.push_back(batches[entry.second]);
  return result;
}

std::int64_t DashboardFigures::lowStockCount() const {
  std::int64_t count = 0;
  for (const qsizetype i : availableBatches(*snapshot_)) {
    const MedicineBatch& batch = snapshot_->batches()[i];
    // The threshold itself counts as low: 10 units with a threshold of 10 are included.
    if (batch.quantity <= batch.lowStockThreshold) ++count;
  }
  return count;
}

std::int64_t DashboardFigures::totalMedicines() const {
  QSet<QString> names;
  // Names are compared exactly, so two spellings that differ in case count twice. A medicine
  // without a batch is not counted.
  for (const MedicineBatch& batch : snapshot_->batches()) names.insert(batch.medicineName);
  return names.size();
}

// Customer returns are taken off on the day they happen, whatever the day of the sale, so the
// result can be negative: sales of 500 and returns of 800 give -300.
std::int64_t DashboardFigures::todaySalesMinor() const {
  const DaySpan today(snapshot_->referenceDate());
  return saturateToInt64(sumToday(snapshot_->sales(), today, [](const Sale& s) { return s.totalMinor; }) -
                         returnsToday(snapshot_->ledger(), today, PartyKind::customer, &LedgerReturn::amountMinor));
}

// Mirrors the sales figure, with returns to suppliers lowering the purchases.
std::int64_t DashboardFigures::todayPurchasesMinor() const {
  const DaySpan today(snapshot_->referenceDate());
  return saturateToInt64(sumToday(snapshot_->purchases(), today, [](const Purchase& p) { return p.totalMinor; }) -
                         returnsToday(snapshot_->ledger(), today, PartyKind::supplier, &LedgerReturn::amountMinor));
}

// Follows cash, so returns enter with their cash part instead of their full value. Receipts of
// 1000, supplier refunds of 200 and customer refunds of 150 give 1050.
std::int64_t DashboardFigures::todayIncomeMinor() const {
  const DaySpan today(snapshot_->referenceDate());
  const BusinessLedger& ledger = snapshot_->ledger();
  return saturateToInt64(sumToday(snapshot_->receipts(), today, [](const CashReceipt& r) { return r.amountMinor; }) +
                         returnsToday(ledger, today, PartyKind::supplier, &LedgerReturn::cashMinor) -
                         returnsToday(ledger, today, PartyKind::customer, &LedgerReturn::cashMinor));
}

// A reversal lowers the expenses of its own day, not those of the day the expense was booked.
std::int64_t DashboardFigures::todayExpensesMinor() const {
  const DaySpan today(snapshot_->referenceDate());
  return saturateToInt64(
      sumToday(snapshot_->expenses(), today, [](const Expense& e) { return e.amountMinor; }) -
      sumToday(snapshot_->ledger().reversals(), today, [](const ExpenseReversal& r) { return r.amountMinor; }));
}

// Fills both sums by bucket position, reading each list once. The last daily bucket covers the
// same span and the same records as the sales and income figures for today, so a change to one
// must be made to the other.
QList<FinancialPoint> DashboardFigures::financialSeries(FinancialPeriod period) const {
  const Buckets buckets = bucketsFor(period, snapshot_->referenceDate());
  const std::size_t count = buckets.labels.size();
  std::vector<Int128> sales(count, 0);
  std::vector<Int128> income(count, 0);

  for (const Sale& sale : snapshot_->sales()) {
    if (const int i = buckets.indexOf(sale.date); i >= 0) sales[i] += sale.totalMinor;
  }
  for (const CashReceipt& receipt : snapshot_->receipts()) {
    if (const int i = buckets.indexOf(receipt.date); i >= 0) income[i] += receipt.amountMinor;
  }
  for (const LedgerReturn& ret : snapshot_->ledger().returns()) {
    const int i = buckets.indexOf(ret.date);
    if (i < 0) continue;
    // A customer return lowers sales by its value and income by the cash paid back. A supplier
    // return touches income alone, as purchases are not charted.
    if (ret.kind == PartyKind::customer) {
      sales[i] -= ret.amountMinor;
      income[i] -= ret.cashMinor;
    } else {
      income[i] += ret.cashMinor;
    }
  }

  QList<FinancialPoint> points;
  points.reserve(static_cast<qsizetype>(count));
  // Buckets without records are kept with zeros, so the number of points depends on the period
  // alone.
  for (std::size_t i = 0; i < count; ++i) {
    points.push_back(
        {buckets.labels[static_cast<qsizetype>(i)], saturateToInt64(sales[i]), saturateToInt64(income[i])});
  }
  return points;
}

}  // namespace carvelo
