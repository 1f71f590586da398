#pragma once

#include "service/store/pg_connection.h"

namespace carvelo::service {

// The schema version this program writes and reads.
int latestSchemaVersion();

// Brings the database to latestSchemaVersion(): each missing step runs in
// order and is recorded in schema_version, all in one transaction under an
// advisory lock, so processes starting together end with one schema and a
// crash leaves the previous version whole. Throws pg::Error, also when the
// database is newer than this program. Returns the version applied before.
int migrateSchema(pg::Connection& connection);

}  // namespace carvelo::service
