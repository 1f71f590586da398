#pragma once

#include "core/support/json.h"
#include "service/store/ledger_store.h"

#include <string>
#include <vector>

namespace carvelo::service {

// The records one command may read or write, locked for the rest of the push's transaction: the records its
// expected versions name, what the engine consults for its type (a sale's stocked batches of its medicines, its
// customer and any sale with its invoice key; an adjustment's batch), and every record these name, so that
// the set is closed under references. In (collection, id) order.
std::vector<StoredLedgerRecord> loadWorkingSet(LedgerStore& store, const std::string& shopId, const Json& payload);

}  // namespace carvelo::service
