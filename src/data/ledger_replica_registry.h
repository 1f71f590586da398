#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class LocalDatabase;

// Metadata of a replica's sync state.
namespace replica_metadata {
// "empty-v2" when the workspace held no records as the sync tables came.
inline constexpr const char* kSyncBaseline = "syncBaseline";
inline constexpr const char* kEmptyBaseline = "empty-v2";
// Present once any operation was journalled without a sync context: from
// then on some stored record may be unknown to the registry, and the
// journal holds an operation the hosted ledger can never take.
inline constexpr const char* kJournalWithoutSyncContext = "journalWithoutSyncContext";
}  // namespace replica_metadata

// One registered record: its local and global identity and versions.
struct SyncEntity {
  QString collection;
  QString localId;
  QString globalId;
  std::int64_t localVersion = 0;
  std::int64_t acceptedVersion = 0;
  // The JSON text of the record as last accepted.
  std::optional<QString> acceptedRecord;
  std::optional<std::int64_t> serverIndex;
  std::optional<std::int64_t> ordinal;

  friend bool operator==(const SyncEntity&, const SyncEntity&) = default;
};

// What one write changed, as the registry needs it.
struct ReplicaWrite {
  const DashboardSnapshot& before;
  const DashboardSnapshot& after;
  // The write's record effects, as journalled: one per record or ledger map
  // entry whose stored form the write changed.
  const Json& recordEffects;
  const QString& commandType;
  // The command envelope's payload.
  const Json& payload;
  // A write the service confirms: what it registers is rolled back with its
  // records, so the next one takes the same positions again.
  bool preview = false;
};

// The local/global identity registry of one workspace database, used inside
// the caller's open transaction and on its connection.
class LedgerReplicaRegistry {
 public:
  // How `accept` settled an effect.
  enum class Acceptance {
    accepted,
    // The same version again with the same record: nothing changed.
    replayed,
    // A remote preferences or reminder change won over a local change the
    // service had not accepted yet; the caller records what it superseded.
    superseded,
  };

  virtual ~LedgerReplicaRegistry() = default;

  // The sync context of one write, registering the records it changed and
  // counting it as a local change of each. It names only those records,
  // what they and the command refer to, so its size follows the write, not
  // the shop. Nothing when the workspace has no "empty-v2" sync baseline or
  // ever journalled without a context. Writes only sync_entity rows;
  // failures reach the caller.
  virtual std::optional<Json> capture(const ReplicaWrite& write) = 0;

  virtual std::optional<SyncEntity> entity(const QString& collection, const QString& localId) = 0;
  virtual std::optional<SyncEntity> byGlobal(const QString& collection, const QString& globalId) = 0;
  // StateError "Remote dependency <collection>/<global id> is unavailable."
  // for an unregistered record.
  virtual QString local(const QString& collection, const QString& globalId) = 0;
  // The global id of a sale; StateError "Missing global alias for
  // sales/<local id>." for an unregistered one.
  virtual QString global(const QString& saleLocalId) = 0;
  // The local id of a record that arrives from the service, registered when
  // new. FormatError "Unknown ledger effect collection." outside the sixteen.
  virtual QString ensureIncoming(const QString& collection, const QString& globalId) = 0;
  // Records that the service accepted `effect` ({"collection", "recordId",
  // "version", "record"}); `own` when it settles this device's operation.
  // FormatError "Ledger effect version gap or conflicting replay.";
  // LedgerReviewRequired when a foreign effect meets an unaccepted local
  // change of any record but preferences and reminders.
  virtual Acceptance accept(const Json& effect, bool own) = 0;
};

// Makes the registry of the caller's open database. A workspace without sync
// has none, and then no write captures a sync context.
using ReplicaRegistryFactory = std::function<std::unique_ptr<LedgerReplicaRegistry>(LocalDatabase& database)>;

}  // namespace carvelo
