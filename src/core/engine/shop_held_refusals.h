#pragma once

#include "core/support/string_map.h"

#include <QString>

namespace carvelo::engine {

// Refusals that hang on what the shop already holds rather than on the command's own values. A command that its
// device's engine accepted meets one only where another device changed the shop first: it returned the line,
// reversed the expense, settled what was owed or took the name.
QString alreadyReversedMessage();
QString returnBeyondRemainingMessage();
QString overpaymentMessage();
QString partyNameTakenMessage();
QString medicineNameTakenMessage();
QString batchNumberTakenMessage();
QString purchaseBatchTakenMessage();

// True when the refusal holds at least one message and every one of them is among those above.
bool refusedOnlyForWhatTheShopHolds(const StringMap& errors);

}  // namespace carvelo::engine
