#pragma once

#include "core/support/json.h"
#include "service/store/ledger_store.h"

#include <string>
#include <vector>

namespace carvelo::service {

// The records one command may read or write, locked for the rest of the push's transaction: the records its
// expected versions name, what the engine consults for its type (a medicine's namesakes, every batch of an
// edited, restocked or purchased medicine, a draft's or item's supplier, a purchase's namesake invoice; a sale's
// stocked batches of its medicines, its customer and any sale with its invoice key; an adjustment's batch; a payment's
// party and its open sales or purchases; a party and the parties of its name; a reminder and its sale; the preferences;
// a return's line; a reversed expense and its reversals), every record these name, and an invoice's or line's own
// records, so that the set is closed under references and reconciles. In (collection, id) order.
std::vector<StoredLedgerRecord> loadWorkingSet(LedgerStore& store, const std::string& shopId, const Json& payload);

}  // namespace carvelo::service
