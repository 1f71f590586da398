#pragma once

#include "data/local/sqlite.h"

#include <vector>

// The on-disk format of a workspace database, as the numbered migration
// steps that build it. The version lives in SQLite's user_version.
namespace carvelo::workspace_schema {

inline constexpr int kFirstStep = 1;
inline constexpr int kCurrentVersion = 10;

// The registry's second index on global ids. A bootstrap's replay writes
// without it, as a new row of a random id costs a page of each index, and
// builds it once at its end.
inline constexpr const char* kSyncEntityGlobalIndex =
    "CREATE INDEX sync_entity_global ON sync_entity(collection, global_id)";

// The fixed SQL statements of one step, in the order they run.
// ArgumentError "Unknown schema step." outside 1 to kCurrentVersion.
const std::vector<const char*>& stepStatements(int step);

// Runs one step on the connection, inside the caller's transaction.
void runStep(sqlite::Connection& connection, int step);

}  // namespace carvelo::workspace_schema
