#pragma once

#include <QFuture>

namespace carvelo {

class LocalDatabase;
class ReplicaConnection;

// Whether some journal operation lacks a sync context (it was journalled
// before the replica had sync identities and can never be sent). Reads an
// index of exactly those rows, made once, never every journal payload.
bool hasLegacyJournal(LocalDatabase& database);
// Whether the replica's pinned bootstrap finished ("ready").
bool bootstrapIsReady(LocalDatabase& database);

// The same on the replica thread, for the readiness gate's checks.
QFuture<bool> replicaHasNoLegacyJournal(ReplicaConnection& replica);
QFuture<bool> replicaBootstrapIsReady(ReplicaConnection& replica);

}  // namespace carvelo
