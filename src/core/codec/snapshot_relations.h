#pragma once

#include "core/records/dashboard_snapshot.h"

#include <cstdint>

namespace carvelo {

struct SnapshotDiff;

// The last step of every snapshot read: the records must fit together (ids
// unique, references resolvable, stock and totals reconciled, ledger records
// consistent with the trade). InvalidDemoDataException with one sentence.
// Nothing here depends on the reference day: records dated after it (a clock
// that moved back) are judged like any other.
void validateRelations(const DashboardSnapshot& snapshot);
// The same, keeping what the check built as the index of the writes that
// follow (see below), so the first write after a strict read pays only
// for what it changes.
void validateRelationsAndKeep(const DashboardSnapshot& snapshot);

// The relation checks of `after` limited to what changed since `before` (which
// passed validateRelations) and what those records reference or are referenced by:
// refuses exactly what validateRelations(after) would refuse for such a write,
// with the same messages, at a cost that follows the change, not the history.
//
// The lookups it needs (ids, stock and totals per record) live in one
// process-wide index, kept for the last snapshot this function accepted and
// updated by each accepted change, so a chain of writes pays only for what
// each write changed. The index is recognised by content (its own copies of
// the lists, which share their chunks with the snapshot), never by address.
// The first call of a chain, a `before` other than the last accepted `after`,
// or a reshaped diff builds it anew from `after` (one full check). A refusal
// re-runs the full check, so its message and precedence are those of
// validateRelations(after). Safe to call from several threads.
void validateChangedRelations(const DashboardSnapshot& before, const DashboardSnapshot& after,
                              const SnapshotDiff& diff);

// Drops the index kept by validateChangedRelations and the lists it holds,
// e.g. when a workspace is closed.
void releaseRelationIndex();

// How many times validateChangedRelations has built its index from a whole
// snapshot since the program started; for tests and benchmarks.
std::uint64_t relationIndexBuilds();

}  // namespace carvelo
