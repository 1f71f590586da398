#pragma once

#include "core/engine/medicine_commands.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <variant>

namespace carvelo {

// Every write command of a business.
using BusinessCommand = std::variant<CreateSaleCommand, CreatePurchaseCommand, AdjustStockCommand,
                                     RegisterMedicineCommand, EditMedicineCommand, AddBatchCommand, LedgerCommand>;

// The next snapshot after one command, through the engine of its kind; the
// very same pointer for a replay. Pure: the in-memory repository and the
// workspace database both write through it. Refusals pass through; the first
// is that of a text holding a NUL character (refuseNulText).
SnapshotPtr applyCommand(const SnapshotPtr& snapshot, const BusinessCommand& command);

}  // namespace carvelo
