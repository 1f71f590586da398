#pragma once

#include "core/models/dashboard_snapshot.h"
#include "core/models/date_time.h"

#include <QString>

#include <cstddef>

namespace carvelo {

// The decoded snapshot of each workspace file this process works on, kept
// while the file's revision token stays the same. Every writing transaction
// stores a new token, so an operation that reads the token inside its own
// transaction knows whether the snapshot it holds is still the file's; any
// other writer (another connection, another running copy) changes the token
// and the next operation reads the file again. Thread-safe.
class WorkspaceSnapshotCache {
 public:
  // The few most recently used files are kept; others are forgotten.
  static constexpr std::size_t kFiles = 2;

  static WorkspaceSnapshotCache& instance();

  // The snapshot stored for the file under exactly this token, as of `day`
  // (the stored one when it has that day, so repeated reads return one
  // pointer); null when there is none.
  SnapshotPtr find(const QString& file, const QString& token, const DateTime& day);
  void store(const QString& file, const QString& token, SnapshotPtr snapshot);
  void clear();
};

// The same records as of another reference day.
SnapshotPtr withReferenceDate(const DashboardSnapshot& snapshot, const DateTime& day);

}  // namespace carvelo
