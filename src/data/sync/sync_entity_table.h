#pragma once

#include "data/ledger_replica_registry.h"
#include "data/local/sqlite.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace carvelo {

// The rows of sync_entity on the caller's connection, inside its
// transaction. Every lookup is by one of the table's two keys.
class SyncEntityTable {
 public:
  explicit SyncEntityTable(sqlite::Connection& connection);

  // From now on keeps the rows it reads and writes until forgetRows(), so a
  // step that names one record several times reads its row once. Only for
  // a caller that writes the table through this object alone until it
  // forgets them.
  void rememberRows() { remembering_ = true; }
  // Writes the held rows, then forgets every kept one.
  void forgetRows();

  // From now on also keeps the rows it inserts, with their later changes,
  // until writeHeldRows(): a replayed record's row is then written once,
  // with its acceptance, not inserted then updated. Remembers rows too.
  void holdNewRows() { holding_ = remembering_ = true; }
  // Inserts the held rows in the order they were made. The schema's
  // refusal of a second row with the same local id comes here.
  void writeHeldRows();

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
  struct Kept {
    SyncEntity row;
    bool held = false;  // not yet in the table
  };

  std::optional<SyncEntity> first(sqlite::Statement& query, const QString& collection, const QString& id);
  Kept* remembered(const QString& collection, const QString& localId);
  void remember(const SyncEntity& row, bool held = false);

  sqlite::Statement byLocal_;
  sqlite::Statement byGlobal_;
  sqlite::Statement insert_;
  sqlite::Statement insertWhole_;
  sqlite::Statement countChange_;
  sqlite::Statement accept_;
  bool remembering_ = false;
  bool holding_ = false;
  // A step names a few dozen records at most.
  std::vector<Kept> remembered_;
};

}  // namespace carvelo
