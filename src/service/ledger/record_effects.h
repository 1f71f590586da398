#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

namespace carvelo::service {

// The local record effects of a command, as a device's store captures them: {"collection", "recordId",
// "record"} for each record the command added or changed and {"collection", "recordId", "value"} for each
// ledger map entry, lists first, in the store's order. Positional records are named "<table>:<position>".
Json localRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after);

}  // namespace carvelo::service
