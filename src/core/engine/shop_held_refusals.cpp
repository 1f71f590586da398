#include "core/engine/shop_held_refusals.h"

namespace carvelo::engine {

QString alreadyReversedMessage() { return QStringLiteral("This expense was already reversed."); }

QString returnBeyondRemainingMessage() {
  return QStringLiteral("Return quantity exceeds the remaining quantity on the original line.");
}

QString overpaymentMessage() {
  return QStringLiteral("Overpayment is not supported. Payment cannot exceed the outstanding balance.");
}

QString partyNameTakenMessage() { return QStringLiteral("A party with this name already exists."); }

QString medicineNameTakenMessage() {
  return QStringLiteral("Medicine already exists. Use Add Batch for this medicine.");
}

QString batchNumberTakenMessage() { return QStringLiteral("Batch number already exists for this medicine."); }

QString purchaseBatchTakenMessage() { return QStringLiteral("Batch exists; supply its batchId to restock."); }

}  // namespace carvelo::engine
