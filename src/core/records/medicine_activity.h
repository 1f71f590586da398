#pragma once

#include "core/support/persistent_hash_map.h"
#include "core/support/persistent_list.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace carvelo {

class DashboardSnapshot;

// Where each medicine's records stand in one snapshot: the positions of its
// sale and purchase lines by medicine id, and of each batch's stock
// movements and opening balances by batch id, ascending. Built once per
// snapshot and carried over to the next one a write derives from it, so
// the history of one medicine costs its own records, not the shop's.
class MedicineActivity {
 public:
  using Positions = PersistentList<qsizetype>;

  // The snapshot's part, built on first use.
  static const MedicineActivity& of(const DashboardSnapshot& snapshot);

  explicit MedicineActivity(const DashboardSnapshot& snapshot);

  // The part of `after`, a snapshot a write made from `before`, when the
  // write only appended records or changed some without moving them to
  // another medicine or batch; null otherwise (it is then built anew).
  static std::shared_ptr<const MedicineActivity> derive(const MedicineActivity& part, const DashboardSnapshot& before,
                                                        const DashboardSnapshot& after);

  // Null when there is none.
  const Positions* saleLines(const QString& medicineId) const { return saleLines_.find(medicineId); }
  const Positions* purchaseLines(const QString& medicineId) const { return purchaseLines_.find(medicineId); }
  const Positions* movements(const QString& batchId) const { return movements_.find(batchId); }
  const Positions* openings(const QString& batchId) const { return openings_.find(batchId); }

  // The positions of these batches' movements (or opening balances),
  // ascending as the stored list holds them; a batch held twice counts once.
  template <typename Batches>
  std::vector<qsizetype> movementsOf(const Batches& batches) const {
    return positionsOf(batches, &MedicineActivity::movements);
  }
  template <typename Batches>
  std::vector<qsizetype> openingsOf(const Batches& batches) const {
    return positionsOf(batches, &MedicineActivity::openings);
  }

 private:
  MedicineActivity() = default;

  template <typename Batches>
  std::vector<qsizetype> positionsOf(const Batches& batches,
                                     const Positions* (MedicineActivity::*of)(const QString&) const) const {
    std::vector<qsizetype> positions;
    for (const auto& batch : batches) {
      if (const Positions* own = (this->*of)(batch.id)) positions.insert(positions.end(), own->begin(), own->end());
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
  }

  PersistentHashMap<QString, Positions> saleLines_;
  PersistentHashMap<QString, Positions> purchaseLines_;
  PersistentHashMap<QString, Positions> movements_;
  PersistentHashMap<QString, Positions> openings_;
};

}  // namespace carvelo
