#pragma once

#include "core/models/dashboard_snapshot.h"
#include "core/models/records.h"

#include <QHash>
#include <QString>

#include <vector>

namespace carvelo {

// Where each medicine's records lie in a snapshot, found in one pass over
// its lists, so that one medicine's analytics read that medicine's records
// only instead of the whole history again.
class MedicineRecords {
 public:
  explicit MedicineRecords(SnapshotPtr snapshot);

  const SnapshotPtr& snapshot() const { return snapshot_; }

  // A snapshot of the same day holding only this medicine, its batches and
  // their lines, movements and returns: a report narrowed to the medicine
  // (or one of its batches) gives the same figures over it as over the
  // whole snapshot.
  SnapshotPtr narrowedTo(const Medicine& medicine) const;

 private:
  struct Positions {
    std::vector<qsizetype> batches;
    std::vector<qsizetype> saleLines;
    std::vector<qsizetype> purchaseLines;
    std::vector<qsizetype> movements;
    std::vector<qsizetype> returns;
  };

  SnapshotPtr snapshot_;
  QHash<QString, Positions> byMedicine_;
};

}  // namespace carvelo
