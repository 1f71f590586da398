#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/written_rows.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

class LocalDatabase;

// The check that a journal page leaves a replica that reads as a valid
// snapshot, once per page before its COMMIT. With the process's snapshot
// of the revision the page began on, only the rows the page wrote are read
// back and checked; without one, or when that check refuses, every row is
// read strictly, so the outcome and its sentence are always a full read's.
// The page renews the revision, and once committed the checked snapshot
// is what the process keeps for the file.
class ReplicaPageCheck {
 public:
  // A replay into an empty replica reads it whole once, after its last
  // page: with `deferred` a page only renews the revision.
  enum class Scope { everyPage, deferred };

  // Without a cache session every check reads every row.
  explicit ReplicaPageCheck(WorkspaceSnapshotCache::Session* cache = nullptr, Scope scope = Scope::everyPage)
      : cache_(cache), scope_(scope) {}

  // As the page's transaction begins: notes the revision it starts from.
  void begin(LocalDatabase& database);
  WrittenRows& written() { return written_; }
  // The reference day of the snapshot; the last one noted counts.
  void noteDay(const DateTime& day) { day_ = day; }

  // Inside the page's transaction, after its last entry.
  void finish(LocalDatabase& database);
  // After the COMMIT.
  void committed();

  // How many page checks of this process read every row; for tests and
  // benchmarks.
  static std::uint64_t fullReads();

 private:
  void reset();
  SnapshotPtr incremental(LocalDatabase& database);

  WorkspaceSnapshotCache::Session* cache_;
  Scope scope_;
  WrittenRows written_;
  std::optional<DateTime> day_;
  std::optional<QString> startRevision_;
  SnapshotPtr checked_;
  bool fullRead_ = false;
  QString revision_;
};

}  // namespace carvelo
