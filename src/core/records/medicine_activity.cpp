#include "core/records/medicine_activity.h"

#include "core/records/dashboard_snapshot.h"

#include <QHash>

#include <future>
#include <vector>

namespace carvelo {

namespace {

using Positions = MedicineActivity::Positions;

// Grouped in a plain table first: each key's list is then built in one go
// instead of growing a shared structure one position at a time.
template <typename Record, typename Key>
void addAll(PersistentHashMap<QString, Positions>& map, const PersistentList<Record>& records, Key key) {
  QHash<QString, std::vector<qsizetype>> grouped;
  qsizetype i = 0;
  for (const Record& record : records) grouped[key(record)].push_back(i++);
  for (auto group = grouped.cbegin(); group != grouped.cend(); ++group) {
    map.insert(group.key(), Positions(group.value().cbegin(), group.value().cend()));
  }
}

// Adds the records appended since `before`; false when one already there
// changed its key, which would move its position to another entry.
template <typename Record, typename Key>
bool addAppended(PersistentHashMap<QString, Positions>& map, const PersistentList<Record>& before,
                 const PersistentList<Record>& after, Key key) {
  if (after.size() < before.size()) return false;
  bool moved = false;
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    if (key(before.at(i)) != key(after.at(i))) moved = true;
  });
  if (moved) return false;
  for (qsizetype i = before.size(); i < after.size(); ++i) map.slot(key(after.at(i))).append(i);
  return true;
}

const QString& medicineOf(const TransactionLine& line) { return line.medicineId; }
const QString& batchOfMovement(const StockMovement& movement) { return movement.batchId; }
const QString& batchOfOpening(const OpeningBalance& opening) { return opening.batchId; }

}  // namespace

const MedicineActivity& MedicineActivity::of(const DashboardSnapshot& snapshot) {
  return snapshot.index().medicineActivity([&snapshot] { return MedicineActivity(snapshot); });
}

MedicineActivity::MedicineActivity(const DashboardSnapshot& snapshot) {
  // The sale lines and the stock movements are the two long lists of a
  // history: they are grouped side by side, which halves the first details
  // page opened on a snapshot.
  std::future<void> sales =
      std::async(std::launch::async, [&] { addAll(saleLines_, snapshot.saleLines(), medicineOf); });
  addAll(movements_, snapshot.stockMovements(), batchOfMovement);
  addAll(purchaseLines_, snapshot.purchaseLines(), medicineOf);
  addAll(openings_, snapshot.openingBalances(), batchOfOpening);
  sales.get();
}

std::shared_ptr<const MedicineActivity> MedicineActivity::derive(const MedicineActivity& part,
                                                                 const DashboardSnapshot& before,
                                                                 const DashboardSnapshot& after) {
  std::shared_ptr<MedicineActivity> next(new MedicineActivity(part));
  const bool kept = addAppended(next->saleLines_, before.saleLines(), after.saleLines(), medicineOf) &&
                    addAppended(next->purchaseLines_, before.purchaseLines(), after.purchaseLines(), medicineOf) &&
                    addAppended(next->movements_, before.stockMovements(), after.stockMovements(), batchOfMovement) &&
                    addAppended(next->openings_, before.openingBalances(), after.openingBalances(), batchOfOpening);
  if (!kept) return nullptr;
  return next;
}

}  // namespace carvelo
