#pragma once

#include "core/records/enums.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

// The command types of a ledger write and which of them each role may run: what a role may write at all (the
// device checks it before it journals a write, the hosted service before it accepts one), and the narrower set it
// may hold in an offline grant. Both tables live here, and the device and the service both read them.
namespace carvelo {

// The thirteen command types, in the order roles list them.
const std::array<std::string_view, 13>& ledgerCommandTypes();
bool isLedgerCommandType(std::string_view type);

// The command types of "owner", "manager", "cashier", "inventoryOperator" or "viewer" (none) may hold in an
// offline grant, in the order of ledgerCommandTypes(); nullptr for any other role.
const std::vector<std::string_view>* commandTypesOfRole(std::string_view role);

// How far a role may write one command type: not at all, only where the party is a customer (a "party.save" of a
// customer, a "payment.record" of kind customer), or wholly.
enum class WriteReach { none, customers, all };

struct RoleWrite {
  std::string_view commandType;
  WriteReach reach = WriteReach::all;
};

// What a role may write, online or offline: owners and managers every command, cashiers sales, reminders and the
// customer side of parties and payments, inventory operators the medicine commands and purchases, viewers
// nothing. In the order of ledgerCommandTypes(); nullptr for any other role.
const std::vector<RoleWrite>* writesOfRole(std::string_view role);

WriteReach writeReach(std::string_view role, std::string_view commandType);

// True when the role may write the command; `party` is the kind of party a "party.save" saves or a
// "payment.record" is of, and nothing for other commands or when it cannot be read (a customers-only reach then
// refuses).
bool roleMayWrite(std::string_view role, std::string_view commandType, std::optional<PartyKind> party);

// What a role that may not write the command may not do, as "save suppliers" or "record expenses".
QString refusedWriteText(std::string_view commandType, std::optional<PartyKind> party = std::nullopt);

// "Your role in this shop may not save suppliers. Ask the shop's owner if you need to."
QString roleRefusalSentence(std::string_view commandType, std::optional<PartyKind> party = std::nullopt);

}  // namespace carvelo
