#pragma once

#include "core/records/calendar.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QString>

namespace carvelo {

// One medicine's records of a snapshot, picked through the snapshot's index
// of each medicine's records and kept for the last medicine and range
// asked, so that a batch of it reads those records only.
class MedicineRecords {
 public:
  explicit MedicineRecords(SnapshotPtr snapshot);

  const SnapshotPtr& snapshot() const { return snapshot_; }

  // A snapshot of the same day holding only this medicine, its batches and
  // their lines, movements and returns dated in the range: a report over
  // that range narrowed to the medicine (or one of its batches) gives the
  // same figures over it as over the whole snapshot.
  SnapshotPtr narrowedTo(const Medicine& medicine, const ReportRange& range) const;

 private:
  SnapshotPtr snapshot_;
  // The last medicine and range narrowed to: a batch of it reuses them.
  mutable QString lastId_;
  mutable ReportRange lastRange_;
  mutable SnapshotPtr last_;
};

}  // namespace carvelo
