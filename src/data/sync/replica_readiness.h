#pragma once

#include <QFuture>

namespace carvelo {

class LocalDatabase;
class ReplicaConnection;

// Makes the index of the journal operations without a sync context.
void ensureLegacyJournalIndex(LocalDatabase& database);
// Whether some journal operation lacks a sync context (it was journalled
// before the replica had sync identities and can never be sent). Reads an
// index of exactly those rows, made once, never every journal payload.
bool hasLegacyJournal(LocalDatabase& database);
// Whether the replica's pinned bootstrap finished ("ready").
bool bootstrapIsReady(LocalDatabase& database);

// The same for the readiness gate's checks. Once the replica is open, the
// journal's check reads what it last committed on a worker, never waiting
// for the tasks before it on the replica thread; the bootstrap's check
// runs there, after them.
QFuture<bool> replicaHasNoLegacyJournal(ReplicaConnection& replica);
QFuture<bool> replicaBootstrapIsReady(ReplicaConnection& replica);

}  // namespace carvelo
