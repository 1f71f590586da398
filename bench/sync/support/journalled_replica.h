#pragma once

#include "data/local/sqlite_business_repository.h"

#include <QString>

#include <memory>

// The replica of a till that has journalled 200,000 server-confirmed
// operations over three years, on the registered replica of the full
// generated shop: made once and kept in the temporary folder.
namespace carvelo::bench {

// The registered replica of the full shop with the actor's long journal
// (and every eleventh operation another cashier's), its drafts, and the
// confirmations index the replica connection adds. The newest operations
// are blocked, pending, or accepted with their echoes not yet pulled; of
// the older ones one in a hundred is in conflict and the rest confirmed.
QString journalledReplica();

// The replica's workspace as hosted production opens it, its writes
// authorized by the owner's grant.
std::shared_ptr<SqliteBusinessRepository> hostedRepository(const QString& path);

}  // namespace carvelo::bench
