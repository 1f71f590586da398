/*
 * Passes a medicine command to the method for its type. This default does not read the operation
 * key, so a retry with the same key runs the command again.
 */
#include "data/repositories.h"

namespace carvelo {

QFuture<SnapshotPtr> MedicineRepository::runMedicineOperation(const MedicineOperation& operation) {
  return std::visit(
      [this](const auto& command) -> QFuture<SnapshotPtr> {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, RegisterMedicineCommand>) {
          return registerMedicine(command);
        } else if constexpr (std::is_same_v<Command, EditMedicineCommand>) {
          return editMedicine(command);
        } else {
          return addBatch(command);
        }
      },
      operation.command);
}

}  // namespace carvelo
