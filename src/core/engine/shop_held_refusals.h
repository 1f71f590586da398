#pragma once

#include <QString>

namespace carvelo::engine {

// The texts of refusals that hang on what the shop already holds (their cause is RefusalCause::shopHolds where the
// rule refuses). A command that its device's engine accepted meets one only where another device changed the shop
// first: it returned the line, reversed the expense, settled what was owed or took the name.
QString alreadyReversedMessage();
QString returnBeyondRemainingMessage();
QString overpaymentMessage();
QString partyNameTakenMessage();
QString medicineNameTakenMessage();
QString batchNumberTakenMessage();
QString purchaseBatchTakenMessage();

}  // namespace carvelo::engine
