#pragma once

#include "data/local/sqlite.h"

#include <QString>

namespace carvelo {

// Opens a database file that came from outside the workspace (a backup, a
// recovery copy) for checks only: read-only, `trusted_schema = OFF` so its
// schema can run nothing with side effects, and `query_only = ON`.
//
// Some SQLite versions (3.40 among them) do not mark their JSON functions
// as harmless, so under an untrusted schema they refuse every workspace
// table ("unsafe use of json_extract()"). The connection therefore gets
// harmless stand-ins for the JSON functions the workspace schema uses; each
// hands its call to SQLite's own function on a private in-memory connection.
sqlite::Connection openUntrustedReadOnly(const QString& path);

}  // namespace carvelo
