#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "data/local/workspace_snapshot_cache.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace carvelo {

class LocalDatabase;

// The replica's side of a journal replay into an empty replica, kept in
// the one bootstrap_state row: no row (never bootstrapped), "building"
// (its pin and checkpoint say where the replay stands) or "ready". Each
// function is one step on the replica's connection and leaves no
// transaction open.
namespace bootstrap_state {

// Where the replay stands as a page begins.
struct Start {
  std::optional<std::int64_t> pin;
  std::int64_t checkpoint = 0;
};

// Starts the replay of an empty replica (the row becomes "building") or
// resumes one that is building. StateError for a replica that holds
// records without the row, or one that is ready.
Start begin(LocalDatabase& database);

// Keeps the service's pin of this replay and clears the last error,
// unless the replica is ready.
void storePin(LocalDatabase& database, std::int64_t pin);

// Applies pages of the replay that follow one another, all in one
// transaction; answers the checkpoint reached. The whole replica is read
// once, by `finish`. Their commit is not synced: a power loss may take it
// back, never half of it, and the replay then fetches those pages again.
// Nothing of the run reaches the log before its commit, however many pages
// it dirties. The connection's page cache grows for the replay, up to
// kReplayCacheKiB, until `finish` or `recordFailure`.
inline constexpr std::int64_t kReplayCacheKiB = 256 * 1024;
std::int64_t applyPages(LocalDatabase& database, const std::vector<const Json*>& pages, const DateTime& now);

// After the last page: every local version accepted, no broken relation,
// the replica reads as a valid snapshot as of the shop's day; then it is
// ready and `now` is its last successful sync. StateError "Bootstrap
// reconciliation failed." or the snapshot codec's failure otherwise, and
// nothing changes. The snapshot read is what the process keeps for the
// file, so the first read or write after the replay starts from it.
void finish(WorkspaceSnapshotCache::Session& session, const DateTime& now);

// What a building replica notes of a failed page: "HTTP_<status>" for a
// refused request, "BOOTSTRAP_REVIEW_REQUIRED" for anything else.
QString errorCode(const std::exception_ptr& failure);
void recordFailure(LocalDatabase& database, const std::exception_ptr& failure);

// Test seam: the replay's page cache, in KiB (kReplayCacheKiB unless set).
void setReplayCacheKiBForTesting(std::int64_t kib);

}  // namespace bootstrap_state

}  // namespace carvelo
