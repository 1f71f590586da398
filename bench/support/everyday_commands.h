#pragma once

#include "core/records/dashboard_snapshot.h"
#include "ledger_wire/command_envelope.h"

#include <functional>
#include <optional>
#include <vector>

namespace carvelo::bench {

// One everyday command, built from the snapshot the previous one left; a
// step the shop cannot take gives nothing, the same way every time.
using EverydayStep = std::function<std::optional<LocalCommand>(const DashboardSnapshot&)>;

// Fifteen commands of a shop's day: sales (walk-in and to a registered
// customer), a new customer, a purchase, a stock adjustment, a medicine
// registered, edited and given a batch, customer and supplier payments, a
// return, an expense and its reversal, a reminder status and the clinic
// preferences. Each `round` names its commands, medicines and values anew,
// so the steps can be taken again and again; round 0 keeps the plain names.
std::vector<EverydayStep> everydaySteps(int round = 0);

}  // namespace carvelo::bench
