#pragma once

#include "data/local/workspace_snapshot_cache.h"
#include "data/sync/incoming_applier.h"
#include "data/sync/replica_page_check.h"
#include "data/sync/sqlite_replica_registry.h"

#include <optional>

namespace carvelo {

// Applies accepted "ledger.commit.v2" entries of other devices (and this
// device's server-confirmed writes) to the replica, inside the inbox's page
// transaction: the entry is validated whole before anything is written,
// every global record gets a local identity, versions are accepted, and
// the records are written in local form (parties first); once per page the
// replica must still read as a valid snapshot. A remote change of a record
// this device changed and the service has not accepted stops the page for
// review (LedgerReviewRequired), except the shop's preferences and a
// sale's reminder, where the remote version wins and a conflict row names
// the local operations it superseded.
class LedgerV2Incoming : public IncomingApplier {
 public:
  // With the file's cache session the page check starts from the snapshot
  // the process keeps; without one it reads every row.
  explicit LedgerV2Incoming(WorkspaceSnapshotCache::Session* cache = nullptr,
                            ReplicaPageCheck::Scope scope = ReplicaPageCheck::Scope::everyPage)
      : check_(cache, scope) {}

  void beginPage(LocalDatabase& database) override;
  void apply(LocalDatabase& database, const Json& entry) override;
  void finishPage(LocalDatabase& database) override;
  void pageCommitted(LocalDatabase& database) override;

  // What the page wrote so far; own acceptance in the same page notes its
  // rows here, so that the page check reads them back too.
  WrittenRows& pageWrites() { return check_.written(); }

 private:
  // One registry, with its prepared statements, serves every entry of a page.
  SqliteReplicaRegistry& registryOf(LocalDatabase& database);

  ReplicaPageCheck check_;
  std::optional<SqliteReplicaRegistry> registry_;
  LocalDatabase* registryDatabase_ = nullptr;
};

}  // namespace carvelo
