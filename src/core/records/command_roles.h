#pragma once

#include <array>
#include <string_view>
#include <vector>

// The command types of a ledger write and which of them each role may run (and hold in an offline grant): one
// table that the device and the hosted service both read.
namespace carvelo {

// The thirteen command types, in the order roles list them.
const std::array<std::string_view, 13>& ledgerCommandTypes();
bool isLedgerCommandType(std::string_view type);

// The command types of "owner", "manager", "cashier", "inventoryOperator" or "viewer" (none), in the order of
// ledgerCommandTypes(); nullptr for any other role.
const std::vector<std::string_view>* commandTypesOfRole(std::string_view role);

}  // namespace carvelo
