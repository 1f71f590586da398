#pragma once

#include "core/support/json.h"
#include "ledger_wire/ledger_effect.h"

#include <QSet>
#include <QString>

namespace carvelo {

class LocalDatabase;

// The journalled local operations not yet accepted by the service (outbox
// "blocked", "pending" or "conflict", newest first, at most 25) whose record
// effects name the record: {"operationId", "state", "type", "command",
// "recordEffects"} each.
Json affectedLocalOperations(LocalDatabase& database, const QString& collection, const QString& globalId);

// The same for operations that name any of `recordKeys`, each a wire
// collection, "/" and a global id.
Json affectedLocalOperations(LocalDatabase& database, const QSet<QString>& recordKeys);

// Records that a remote change of the shop's preferences or a sale's
// reminder won over a local change the service had not accepted: one
// conflict row "superseded:" + the first affected operation's id, code
// "LOCAL_CHANGE_SUPERSEDED", its details naming the affected operations and
// the remote record. Once per superseded operation: a later one is kept.
void recordSupersededLocalChange(LocalDatabase& database, const wire::LedgerEffect& remote, const QString& createdAt);

}  // namespace carvelo
