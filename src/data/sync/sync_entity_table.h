#pragma once

#include "data/ledger_replica_registry.h"
#include "data/local/sqlite.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The rows of sync_entity on the caller's connection, inside its
// transaction. Every lookup is by one of the table's two keys.
class SyncEntityTable {
 public:
  explicit SyncEntityTable(sqlite::Connection& connection);

  std::optional<SyncEntity> byLocal(const QString& collection, const QString& localId);
  std::optional<SyncEntity> byGlobal(const QString& collection, const QString& globalId);

  // A new row with both versions 0. The schema refuses a second row with the
  // same local or global id in the collection.
  void insert(const QString& collection, const QString& localId, const QString& globalId,
              std::optional<std::int64_t> ordinal);

  // One more local change of the record; nothing for an unregistered one.
  void countLocalChange(const QString& collection, const QString& localId);

  // The versions and record text of an accepted effect; the server index
  // only when one is given.
  void storeAcceptance(const SyncEntity& accepted);

 private:
  std::optional<SyncEntity> first(sqlite::Statement& query, const QString& collection, const QString& id);

  sqlite::Statement byLocal_;
  sqlite::Statement byGlobal_;
  sqlite::Statement insert_;
  sqlite::Statement countChange_;
  sqlite::Statement accept_;
};

}  // namespace carvelo
