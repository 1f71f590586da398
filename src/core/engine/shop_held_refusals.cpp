#include "core/engine/shop_held_refusals.h"

#include <algorithm>
#include <iterator>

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

bool refusedOnlyForWhatTheShopHolds(const StringMap& errors) {
  const QString held[] = {alreadyReversedMessage(),   returnBeyondRemainingMessage(), overpaymentMessage(),
                          partyNameTakenMessage(),    medicineNameTakenMessage(),     batchNumberTakenMessage(),
                          purchaseBatchTakenMessage()};
  bool any = false;
  for (const auto& [field, message] : errors) {
    if (std::find(std::begin(held), std::end(held), message) == std::end(held)) return false;
    any = true;
  }
  return any;
}

}  // namespace carvelo::engine
