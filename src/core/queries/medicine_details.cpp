/*
 * Works out one medicine's stock figures, status, histories and purchase price range as they stand
 * on the snapshot's reference day. The stock figures and status come from batches_ and
 * referenceDay_ alone, while the histories and price range also read the snapshot through
 * positions supplied by MedicineActivity. Record dates are reduced to calendar days before they
 * are held against the reference day, so a later hour on that day still counts. Stock totals are
 * summed in Int128 and saturated to 64 bits. MedicineDetails caches none of these results, so each
 * call repeats the work.
 */
#include "core/queries/medicine_details.h"

#include "core/records/calendar.h"
#include "core/records/issue_order.h"
#include "core/records/medicine_activity.h"
#include "core/support/wide_int.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

// Calendar days compare as the microseconds of their UTC midnights.
std::int64_t dayKey(const DateTime& date) { return inventoryDay(date).fieldMicros(); }

// Plain 64-bit sums could wrap on a snapshot that skipped the stock limits.
// Expiry order: soonest expiry day first, then batch id.
bool expiresBefore(const MedicineBatch& a, const MedicineBatch& b) {
  const std::int64_t dayA = dayKey(a.expiresAt);
  const std::int64_t dayB = dayKey(b.expiresAt);
  if (dayA != dayB) return dayA < dayB;
  return a.id < b.id;
}

// Both adjustments and any value outside the enum end up as adjustment.
StockHistoryType historyTypeOf(MovementKind kind) {
  switch (kind) {
    case MovementKind::purchase:
      return StockHistoryType::purchase;
    case MovementKind::sale:
      return StockHistoryType::sale;
    case MovementKind::adjustment:
      break;
  }
  return StockHistoryType::adjustment;
}

// Lines of one medicine up to the day, newest day first.
template <typename Line>
QList<Line> linesUpTo(const PersistentList<Line>& lines, const MedicineActivity::Positions* positions,
                      std::int64_t lastDay, bool inJournalOrder) {
  // Holds a pointer rather than a copy, so sorting moves small records and only the lines that are
  // kept get copied at the end. The pointers are good only while the list passed in lives.
  struct Kept {
    std::int64_t day;
    qsizetype position;
    const Line* line;
  };
  std::vector<Kept> kept;
  // Null positions mean the medicine has no lines, and the result is then empty.
  if (positions) {
    for (const qsizetype i : *positions) {
      const Line& line = lines.at(i);
      const std::int64_t day = dayKey(line.date);
      if (day <= lastDay) kept.push_back({day, i, &line});
    }
  }
  // A day's lines by id, or in journal order the latest brought first.
  std::stable_sort(kept.begin(), kept.end(), [inJournalOrder](const Kept& a, const Kept& b) {
    if (a.day != b.day) return a.day > b.day;
    // Within one day, positions 3 and 7 come out as 7, 3 in journal order. Otherwise the ids
    // decide, ascending, even though the days themselves run newest first.
    return inJournalOrder ? a.position > b.position : a.line->id < b.line->id;
  });
  QList<Line> result;
  result.reserve(static_cast<qsizetype>(kept.size()));
  for (const Kept& entry : kept) result.append(*entry.line);
  return result;
}

}  // namespace

QString toName(InventoryStatus value) {
  // Indexed by the enumerator's number, so the names must stay in the order in which the enum
  // declares its values. The other name and label tables here rely on the same match.
  static const char* const names[] = {"outOfStock", "expired", "expiringSoon", "lowStock", "inStock"};
  return QLatin1String(names[static_cast<int>(value)]);
}

QString toName(StockHistoryType value) {
  static const char* const names[] = {"openingBalance", "purchase", "sale", "adjustment"};
  return QLatin1String(names[static_cast<int>(value)]);
}

QString label(InventoryStatus status) {
  static const char* const labels[] = {"Out of stock", "Expired", "Expiring soon", "Low stock", "In stock"};
  return QLatin1String(labels[static_cast<int>(status)]);
}

// Stock is tested before expiry, so an empty batch is out of stock even when its date has passed.
// Zero remaining days is not yet expired. The batch's own threshold applies here, not the
// medicine's: with a threshold of 5, a quantity of 5 is low and 6 is in stock.
InventoryStatus batchInventoryStatus(const MedicineBatch& batch, const DateTime& day) {
  if (batch.quantity == 0) return InventoryStatus::outOfStock;
  const BatchLifecycle lifecycle(batch, inventoryDay(day));
  if (lifecycle.remainingDays() < 0) return InventoryStatus::expired;
  if (lifecycle.nearExpiry()) return InventoryStatus::expiringSoon;
  if (batch.quantity > batch.lowStockThreshold) return InventoryStatus::inStock;
  return InventoryStatus::lowStock;
}

// referenceDay_ is read through snapshot_, not the moved-from parameter, which works because
// snapshot_ is declared, and so initialised, before it.
MedicineDetails::MedicineDetails(Medicine medicine, SnapshotPtr snapshot)
    : medicine_(std::move(medicine)),
      snapshot_(std::move(snapshot)),
      referenceDay_(inventoryDay(snapshot_->referenceDate())) {
  for (const MedicineBatch& batch : snapshot_->batches()) {
    if (batch.medicineId == medicine_.id) batches_.append(batch);
  }
  std::stable_sort(batches_.begin(), batches_.end(),
                   [](const MedicineBatch& a, const MedicineBatch& b) { return a.id < b.id; });
}

// Takes the batches as given, with no filtering or sorting. With a null snapshot the histories and
// purchaseRateRange() must not be called, since they dereference it.
MedicineDetails::MedicineDetails(Medicine medicine, SnapshotPtr snapshot, QList<MedicineBatch> batches,
                                 DateTime referenceDay)
    : medicine_(std::move(medicine)),
      snapshot_(std::move(snapshot)),
      batches_(std::move(batches)),
      referenceDay_(referenceDay) {}

bool MedicineDetails::isNearExpiry(const MedicineBatch& batch) const {
  return BatchLifecycle(batch, referenceDay_).nearExpiry();
}

std::int64_t MedicineDetails::sellableQuantity() const {
  Int128 total = 0;
  for (const MedicineBatch& batch : batches_) {
    if (batch.isAvailableAt(referenceDay_)) total += batch.quantity;
  }
  return saturateToInt64(total);
}

std::int64_t MedicineDetails::physicalQuantity() const {
  Int128 total = 0;
  for (const MedicineBatch& batch : batches_) total += batch.quantity;
  return saturateToInt64(total);
}

// Found by subtraction: with 14 units held and 10 of them sellable, 4 are expired. It therefore
// counts whatever sellableQuantity() leaves out.
std::int64_t MedicineDetails::expiredQuantity() const {
  return saturateToInt64(Int128(physicalQuantity()) - sellableQuantity());
}

bool MedicineDetails::isLowStock() const {
  const std::int64_t sellable = sellableQuantity();
  // With a threshold of 10, 10 units are low and 11 are not. Zero is excluded because having
  // nothing to sell is not reported as low stock.
  return sellable > 0 && sellable <= medicine_.lowStockThreshold;
}

std::int64_t MedicineDetails::retailStockValueMinor() const {
  // One factor is widened before multiplying, so the product itself cannot wrap in 64 bits.
  return saturateToInt64(Int128(sellableQuantity()) * medicine_.currentSellingPriceMinor);
}

// The order of the tests is the priority: 100 sellable units and 1 expired unit still give
// expired. Out of stock needs every batch to be empty, so a medicine with only expired stock is
// also expired, not out of stock.
InventoryStatus MedicineDetails::primaryStatus() const {
  if (physicalQuantity() == 0) return InventoryStatus::outOfStock;
  if (expiredQuantity() > 0) return InventoryStatus::expired;
  const bool anyNearExpiry = std::any_of(batches_.begin(), batches_.end(),
                                         [this](const auto& b) { return b.quantity >= 1 && isNearExpiry(b); });
  if (anyNearExpiry) return InventoryStatus::expiringSoon;
  if (isLowStock()) return InventoryStatus::lowStock;
  return InventoryStatus::inStock;
}

QString MedicineDetails::primaryStatusLabel() const { return label(primaryStatus()); }

QList<MedicineBatch> MedicineDetails::nearExpiryBatches() const {
  QList<MedicineBatch> result;
  for (const MedicineBatch& batch : batches_) {
    // Empty batches are skipped, as in primaryStatus(), because an expiry date matters only while
    // units remain.
    if (batch.quantity >= 1 && isNearExpiry(batch)) result.append(batch);
  }
  std::stable_sort(result.begin(), result.end(), expiresBefore);
  return result;
}

std::optional<MedicineBatch> MedicineDetails::nearestRelevantBatch() const {
  // The first of expiry order among the candidates: a strict minimum keeps
  // the earlier of two equal batches, as a stable sort would.
  const auto firstOf = [this](auto&& candidate) -> const MedicineBatch* {
    // Points into batches_, so nothing is copied until the chosen batch is returned.
    const MedicineBatch* best = nullptr;
    for (const MedicineBatch& batch : batches_) {
      if (candidate(batch) && (best == nullptr || expiresBefore(batch, *best))) best = &batch;
    }
    return best;
  };
  const MedicineBatch* nearest = firstOf([this](const MedicineBatch& b) { return b.isAvailableAt(referenceDay_); });
  // Reached only when no batch can be sold; then any batch with units left will do. If all are
  // empty the result is nullopt.
  if (nearest == nullptr) nearest = firstOf([](const MedicineBatch& b) { return b.quantity > 0; });
  if (nearest == nullptr) return std::nullopt;
  return *nearest;
}

// Collects openings and movements as steps, sorts them oldest first, runs the balance through them
// and then reverses the list. The balance has to be computed before the reversal, since each row
// builds on the older ones.
QList<StockHistoryEntry> MedicineDetails::history() const {
  const MedicineActivity& activity = MedicineActivity::of(*snapshot_);
  const std::int64_t lastDay = referenceDay_.fieldMicros();

  struct Step {
    std::int64_t day;
    bool movement;  // opening balances of a day come first
    StockHistoryEntry entry;
    // In journal order an entry's place in its list, else a sale's movement takes the sale's place.
    std::optional<std::int64_t> issued;
  };
  const bool journal = snapshot_->inJournalOrder();
  std::vector<Step> steps;

  const PersistentList<OpeningBalance>& openings = snapshot_->openingBalances();
  for (const qsizetype i : activity.openingsOf(batches_)) {
    const OpeningBalance& opening = openings[i];
    const DateTime day = inventoryDay(opening.date);
    if (day.fieldMicros() > lastDay) continue;
    // An opening's id is made from its list position, such as "opening-3". The balance of 0 is a
    // placeholder that the running total overwrites below. Outside journal order an opening has no
    // issue position, so openings of one day fall back to their ids.
    steps.push_back({day.fieldMicros(),
                     false,
                     {QStringLiteral("opening-") + QString::number(i), day, StockHistoryType::openingBalance,
                      opening.quantity, 0, opening.reference, opening.batchId},
                     journal ? std::optional<std::int64_t>(i) : std::nullopt});
  }
  const PersistentList<StockMovement>& movements = snapshot_->stockMovements();
  for (const qsizetype i : activity.movementsOf(batches_)) {
    const StockMovement& movement = movements[i];
    // Unconfirmed movements are left out of the list and so never touch the running balance.
    if (movement.status != ConfirmationStatus::confirmed) continue;
    const DateTime day = inventoryDay(movement.date);
    if (day.fieldMicros() > lastDay) continue;
    steps.push_back(
        {day.fieldMicros(),
         true,
         {movement.id, day, historyTypeOf(movement.kind), movement.quantity, 0, movement.reference, movement.batchId},
         journal ? std::optional<std::int64_t>(i) : issueOrderOf(snapshot_->index(), movement)});
  }

  // Oldest first here; the list is handed out the other way round.
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.movement != b.movement) return !a.movement;
    // Asking in both directions separates older, newer and undecided. Only the undecided case goes
    // on to compare ids.
    if (issuedNewer(b.issued, a.issued)) return true;
    if (issuedNewer(a.issued, b.issued)) return false;
    return a.entry.id < b.entry.id;
  });

  QList<StockHistoryEntry> result;
  result.reserve(static_cast<qsizetype>(steps.size()));
  // Quantities are added with the sign they carry: 100, then +50, then -30 give balances of 100,
  // 150 and 120, handed out as 120, 150, 100. The total stays wide and only the stored copy
  // saturates, so one capped row does not distort the rows after it.
  Int128 balance = 0;
  for (Step& step : steps) {
    balance += step.entry.quantity;
    step.entry.balance = saturateToInt64(balance);
    result.append(std::move(step.entry));
  }
  std::reverse(result.begin(), result.end());
  return result;
}

QList<SaleLine> MedicineDetails::salesHistory() const {
  return linesUpTo(snapshot_->saleLines(), MedicineActivity::of(*snapshot_).saleLines(medicine_.id),
                   referenceDay_.fieldMicros(), snapshot_->inJournalOrder());
}

QList<PurchaseLine> MedicineDetails::purchaseHistory() const {
  return linesUpTo(snapshot_->purchaseLines(), MedicineActivity::of(*snapshot_).purchaseLines(medicine_.id),
                   referenceDay_.fieldMicros(), snapshot_->inJournalOrder());
}

// The first price sets both ends and later ones widen them: 120, 90, 150 give 90 to 150. Without
// any price the range stays empty instead of reading as zero.
std::optional<UnitPriceRange> MedicineDetails::purchaseRateRange() const {
  std::optional<UnitPriceRange> range;
  const auto include = [&range](std::int64_t price) {
    if (!range) {
      range = UnitPriceRange{price, price};
      return;
    }
    range->lowMinor = std::min(range->lowMinor, price);
    range->highMinor = std::max(range->highMinor, price);
  };
  for (const PurchaseLine& line : purchaseHistory()) {
    // purchaseHistory() has already applied the day limit but returns lines of any status, so the
    // status is checked here.
    if (line.status == ConfirmationStatus::confirmed) include(line.unitPriceMinor);
  }
  const PersistentList<OpeningBalance>& openings = snapshot_->openingBalances();
  for (const qsizetype i : MedicineActivity::of(*snapshot_).openingsOf(batches_)) {
    const OpeningBalance& opening = openings[i];
    // An opening without a recorded rate is passed over; counting it as 0 would pull the low end
    // down.
    if (!opening.purchaseRateMinor) continue;
    if (dayKey(opening.date) <= referenceDay_.fieldMicros()) include(*opening.purchaseRateMinor);
  }
  return range;
}

}  // namespace carvelo
