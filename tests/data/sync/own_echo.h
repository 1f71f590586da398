#pragma once

#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/wire_records.h"

#include <string>

// The echo the hosted service sends back for an operation this device
// applied locally: its record effects in wire form, as the service emits
// them, numbered after the versions the replica accepted.
namespace carvelo::testing {

class ReplicaLedgerView : public wire::LocalLedgerView {
 public:
  explicit ReplicaLedgerView(LocalDatabase& database) : database_(database), registry_(database) {}

  QString globalId(QStringView collection, const QString& localId) const override {
    const std::optional<SyncEntity> row = registry_.entity(collection.toString(), localId);
    if (!row) throw StateError(QStringLiteral("No global id."));
    return row->globalId;
  }
  std::optional<std::int64_t> expenseIndex(const QString& localId) const override {
    const std::optional<SyncEntity> row = registry_.entity(wire::kExpenses.toString(), localId);
    return row ? row->serverIndex : std::nullopt;
  }
  std::optional<Json> storedRecord(QStringView collection, const QString& localId) const override {
    const std::optional<QString> table = wire::recordTableOf(collection);
    if (!table) return std::nullopt;
    sqlite::Statement read =
        database_.connection().prepare(QStringLiteral("SELECT body FROM %1 WHERE id=?").arg(*table));
    read.bind(1, localId);
    if (!read.step()) return std::nullopt;
    return parseJson(read.columnText(0).toStdString());
  }
  std::optional<QString> ledgerMapValue(QStringView kind, const QString& key) const override {
    sqlite::Statement read = database_.connection().prepare("SELECT value FROM ledger_map WHERE kind=? AND key=?");
    read.bind(1, kind.toString()).bind(2, key);
    if (!read.step()) return std::nullopt;
    return read.columnText(0);
  }
  StringMap settings() const override {
    sqlite::Statement read =
        database_.connection().prepare("SELECT key, value FROM ledger_map WHERE kind='settings' ORDER BY rowid");
    StringMap settings;
    while (read.step()) settings.insert(read.columnText(0), read.columnText(1));
    return settings;
  }

 private:
  LocalDatabase& database_;
  mutable SqliteReplicaRegistry registry_;
};

// The wire effects of the journalled operation's record effects, each at
// the version after the accepted one.
inline Json echoEffects(LocalDatabase& database, const Json& journalPayload) {
  ReplicaLedgerView view(database);
  SqliteReplicaRegistry registry(database);
  Json effects = Json::array();
  for (wire::LedgerEffect effect : wire::wireEffectsOf(journalPayload.at("recordEffects"), view)) {
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    effect.version = (row ? row->acceptedVersion : 0) + 1;
    effects.push_back(effect.toJson());
  }
  return effects;
}

}  // namespace carvelo::testing
