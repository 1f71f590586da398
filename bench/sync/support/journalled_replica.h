#pragma once

#include "data/local/sqlite_business_repository.h"

#include <QString>

#include <memory>

namespace carvelo::bench {

// The registered replica of the full generated shop on which its actor
// journalled 200,000 server-confirmed sales over three years (and another
// cashier a tenth as many), with a dozen hosted drafts: a long-lived till's
// saved transactions. Made once and kept in the temporary folder.
QString journalledReplica();

// The replica's workspace as hosted production opens it, its writes
// authorized by the owner's grant.
std::shared_ptr<SqliteBusinessRepository> hostedRepository(const QString& path);

}  // namespace carvelo::bench
