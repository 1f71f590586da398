#pragma once

#include "data/ledger_replica_registry.h"
#include "data/sync/sync_entity_table.h"

#include <QString>

#include <optional>

namespace carvelo {

class LocalDatabase;

// The replica registry over the sync_entity table of one workspace database,
// on the caller's connection and inside the caller's transaction. Every
// record the replica stores is registered by the write or the apply that
// stores it, so a write's sync context needs only the rows of what it
// changed and what those records and the command refer to.
class SqliteReplicaRegistry : public LedgerReplicaRegistry {
 public:
  // The database is not owned and must stay open while the registry is used.
  explicit SqliteReplicaRegistry(LocalDatabase& database);

  std::optional<Json> capture(const ReplicaWrite& write) override;
  std::optional<SyncEntity> entity(const QString& collection, const QString& localId) override;
  std::optional<SyncEntity> byGlobal(const QString& collection, const QString& globalId) override;
  QString local(const QString& collection, const QString& globalId) override;
  QString global(const QString& saleLocalId) override;
  QString ensureIncoming(const QString& collection, const QString& globalId) override;
  Acceptance accept(const Json& effect, bool own) override;

  // The global id of a local record, registering it when new: "shop" for
  // the preferences, the sale's for a reminder, a UUID that ends the local
  // id, else the version 5 UUID of "<collection>:<local id>" under the
  // device id (for a positional record, of that and `previewName`, which
  // names a preview's write: positions repeat from one preview to the next).
  QString ensureLocal(const QString& collection, const QString& localId, std::optional<std::int64_t> ordinal,
                      const QString& previewName = {});

  // Rows read or written from now on are kept until forgetRows(); see
  // SyncEntityTable::rememberRows.
  void rememberRows() { rows_.rememberRows(); }
  void forgetRows() { rows_.forgetRows(); }
  // See SyncEntityTable::holdNewRows and writeHeldRows.
  void holdNewRows() { rows_.holdNewRows(); }
  void writeHeldRows() { rows_.writeHeldRows(); }

 private:
  const QString& deviceId();
  // The first position of a positional collection free both in its record
  // table and among the registered records.
  std::int64_t nextOrdinal(const QString& collection, const QString& table);

  LocalDatabase& database_;
  SyncEntityTable rows_;
  std::optional<QString> deviceId_;
};

// The factory a synced workspace's repository is given.
ReplicaRegistryFactory sqliteReplicaRegistryFactory();

}  // namespace carvelo
