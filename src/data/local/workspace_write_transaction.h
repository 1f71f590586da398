#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "data/auth/authorized_workspace.h"
#include "data/ledger_replica_registry.h"
#include "data/ledger_v2_translator.h"
#include "data/local/local_workspace.h"
#include "ledger_wire/command_envelope.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// How one operation is allowed and where its result goes.
struct WorkspaceWriteOptions {
  // Without one, the workspace's own role decides (and a viewer may not write).
  CommandAuthorizationPtr authorization;
  // Run before the command, and again just before the commit, on the
  // write's worker: the hosted write session's check, which throws once the
  // signed-in workspace may no longer write with this device id.
  std::function<void(const QString& deviceId)> checkHostedWrite;
  // Saves a sale's envelope as a hosted draft instead of running it.
  bool draftOnly = false;
  // Journals the write for the hosted service without storing its records.
  bool serverConfirmed = false;
  // The sync services of a hosted workspace; a purely local one has none, so
  // its writes capture no sync context.
  ReplicaRegistryFactory replicaRegistry;
  // Checks every operation journalled with a sync context, and every
  // server-confirmed one: what cannot be translated is refused when saved.
  std::shared_ptr<const LedgerV2Translator> translator;
  // Fresh identifiers: the device id, the ids of created records and the
  // keys of medicine commands. Random version 4 UUIDs unless a test fixes them.
  std::function<QString()> newId;
};

// The one transaction every operation on a workspace database goes through,
// reads included: it runs on the file's connection (`WorkspaceSnapshotCache`)
// and provisions a new database. A read runs in a deferred transaction and
// never takes the write lock. A write takes the lock, checks the role and the
// authorization, journals the operation under its idempotent id, runs the
// command through the engines and stores only what it changed. Both start
// from the snapshot this process keeps for the file while the file is
// unchanged, and read every row only when any writer changed it; a write
// renews the revision. Any failure after the database is open rolls
// everything back.
class WorkspaceWriteTransaction {
 public:
  static constexpr const char* kShopTimeZone = "Asia/Kathmandu";
  static constexpr qsizetype kMaxOperationKeyLength = 500;

  // Midnight UTC of the calendar date `now` (a UTC instant) has in the shop
  // time zone.
  static DateTime shopDay(const DateTime& now);

  // The snapshot read for a read, a replay, a saved draft and a
  // server-confirmed write; the new stored snapshot for a plain write.
  // `key` overrides the command's own operation key.
  static SnapshotPtr execute(const QString& path, const LocalWorkspace& workspace, const DateTime& now,
                             const std::optional<LocalCommand>& command,
                             const std::optional<QString>& key = std::nullopt,
                             const WorkspaceWriteOptions& options = {});
};

}  // namespace carvelo
