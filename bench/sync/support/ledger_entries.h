#pragma once

#include "core/support/json.h"
#include "data/local/local_database.h"

#include <QString>

#include <cstdint>

// Journal entries of the hosted ledger as a replica receives them: other
// devices' accepted operations and the echoes of this device's own.
namespace carvelo::bench {

// An accepted "ledger.commit.v2" entry at `cursor` (its operation numbered
// the same) from `deviceId`, with `effects` in wire form.
Json acceptedEntry(std::int64_t cursor, const QString& operationId, const QString& deviceId, Json effects);

// The operation the replica journalled last: its id and payload.
struct JournalledOperation {
  QString id;
  Json payload;
};
JournalledOperation lastJournalledOperation(LocalDatabase& database);

// The service's echo of a journalled operation: its record effects in wire
// form, each at the version the write gave it, a new expense under
// its position as the service's index.
Json ownEchoEffects(LocalDatabase& database, const Json& journalPayload);

// The wire operation ({operationId, seq, type, payload}) of the journalled
// operation, staged in the outbox as the only part, at its seq, as the sync
// cycle stages it before sending.
void stageWireOperation(LocalDatabase& database, const QString& localOperationId, const Json& wireOperation);

// The echo entry at `cursor` of the operation, its wire operation staged
// in the outbox as the sync cycle stages it before sending.
Json stageOwnEcho(LocalDatabase& database, const JournalledOperation& operation, std::int64_t cursor);

}  // namespace carvelo::bench
