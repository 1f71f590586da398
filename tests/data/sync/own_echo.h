#pragma once

#include "data/local/local_database.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/wire_records.h"
#include "support/replica_ledger_view.h"

#include <string>

// The echo the hosted service sends back for an operation this device
// applied locally: its record effects in wire form, as the service emits
// them, numbered after the versions the replica accepted.
namespace carvelo::testing {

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
