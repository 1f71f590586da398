/*
 * Routes one business command to the engine or function that carries it out and returns the
 * resulting snapshot. The NUL check runs first, so a refused text reaches no engine. The branch is
 * then chosen at compile time from the command's type.
 */
#include "core/engine/apply_command.h"

#include "core/engine/command_texts.h"
#include "core/engine/engine_rules.h"
#include "core/engine/ledger_engine.h"
#include "core/engine/medicine_commands.h"
#include "core/engine/mock_business_engine.h"

#include <type_traits>

namespace carvelo {

SnapshotPtr applyCommand(const SnapshotPtr& snapshot, const BusinessCommand& command) {
  refuseNulText(command);
  return std::visit(
      [&snapshot](const auto& c) -> SnapshotPtr {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CreateSaleCommand>) {
          return MockBusinessEngine(snapshot).confirmSale(c);
        } else if constexpr (std::is_same_v<T, CreatePurchaseCommand>) {
          return MockBusinessEngine(snapshot).confirmPurchase(c);
        } else if constexpr (std::is_same_v<T, AdjustStockCommand>) {
          return MockBusinessEngine(snapshot).adjustStock(c);
        } else if constexpr (std::is_same_v<T, RegisterMedicineCommand>) {
          return registerMedicine(*snapshot, c);
        } else if constexpr (std::is_same_v<T, EditMedicineCommand>) {
          return editMedicine(*snapshot, c);
        } else if constexpr (std::is_same_v<T, AddBatchCommand>) {
          return addBatch(*snapshot, c);
        } else {
          // A new alternative in BusinessCommand without its own branch fails to compile here
          // instead of falling through to the ledger engine.
          static_assert(std::is_same_v<T, LedgerCommand>);
          // Returns move stock, so the result must still reconcile.
          return engine::withInventoryChecked(LedgerEngine(snapshot).execute(c));
        }
      },
      command);
}

}  // namespace carvelo
