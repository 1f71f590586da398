/*
 * Decides which ledger commands a role may run and words the refusal when it may not. Two role
 * tables sit side by side: one lists the types for an offline grant, the other pairs each type
 * with a reach. A permission question runs from roleMayWrite through writeReach to writesOfRole,
 * so the second table alone settles it. Roles and types are matched by exact, case-sensitive text,
 * and whatever matches nothing ends in a refusal.
 */
#include "core/records/command_roles.h"

#include <algorithm>

namespace carvelo {

// Returns a reference to static storage, so callers may keep it. The order matters: the owner and
// manager lists below are built from it.
const std::array<std::string_view, 13>& ledgerCommandTypes() {
  // The size must equal the number of names. With a larger size the spare entries would be empty
  // views, and isLedgerCommandType would then accept an empty type.
  static constexpr std::array<std::string_view, 13> kTypes = {
      "medicine.register", "medicine.edit",   "batch.register", "purchase.confirm", "sale.confirm",
      "party.save",        "payment.record",  "return.record",  "expense.record",   "expense.reverse",
      "preferences.save",  "reminder.status", "stock.adjust"};
  return kTypes;
}

bool isLedgerCommandType(std::string_view type) {
  const auto& types = ledgerCommandTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A null result means an unknown role, while a viewer gets a pointer to an empty list; callers
// have to tell the two apart. This list carries bare names and no reach, and for a cashier it
// leaves out "party.save" and "payment.record", which writesOfRole grants for customers.
const std::vector<std::string_view>* commandTypesOfRole(std::string_view role) {
  static const std::vector<std::string_view> kAll(ledgerCommandTypes().begin(), ledgerCommandTypes().end());
  static const std::vector<std::string_view> kCashier = {"sale.confirm", "reminder.status"};
  static const std::vector<std::string_view> kInventoryOperator = {"medicine.register", "medicine.edit",
                                                                   "batch.register", "purchase.confirm"};
  static const std::vector<std::string_view> kNone;
  if (role == "owner" || role == "manager") return &kAll;
  if (role == "cashier") return &kCashier;
  if (role == "inventoryOperator") return &kInventoryOperator;
  if (role == "viewer") return &kNone;
  return nullptr;
}

const std::vector<RoleWrite>* writesOfRole(std::string_view role) {
  // Derived from ledgerCommandTypes(), so a type added there reaches owners and managers without
  // an edit here. The other roles are spelled out and gain nothing by themselves.
  static const std::vector<RoleWrite> kAll = [] {
    std::vector<RoleWrite> writes;
    for (std::string_view type : ledgerCommandTypes()) writes.push_back({type, WriteReach::all});
    return writes;
  }();
  static const std::vector<RoleWrite> kCashier = {{"sale.confirm", WriteReach::all},
                                                  {"party.save", WriteReach::customers},
                                                  {"payment.record", WriteReach::customers},
                                                  {"reminder.status", WriteReach::all}};
  static const std::vector<RoleWrite> kInventoryOperator = {{"medicine.register", WriteReach::all},
                                                            {"medicine.edit", WriteReach::all},
                                                            {"batch.register", WriteReach::all},
                                                            {"purchase.confirm", WriteReach::all}};
  static const std::vector<RoleWrite> kNone;
  if (role == "owner" || role == "manager") return &kAll;
  if (role == "cashier") return &kCashier;
  if (role == "inventoryOperator") return &kInventoryOperator;
  if (role == "viewer") return &kNone;
  return nullptr;
}

WriteReach writeReach(std::string_view role, std::string_view commandType) {
  const std::vector<RoleWrite>* writes = writesOfRole(role);
  // An unknown role and a type absent from the role's list give the same answer, none. Even an
  // owner gets none for a type outside the thirteen.
  if (!writes) return WriteReach::none;
  const auto found = std::find_if(writes->begin(), writes->end(),
                                  [commandType](const RoleWrite& write) { return write.commandType == commandType; });
  return found == writes->end() ? WriteReach::none : found->reach;
}

bool roleMayWrite(std::string_view role, std::string_view commandType, std::optional<PartyKind> party) {
  switch (writeReach(role, commandType)) {
    case WriteReach::all:
      return true;
    case WriteReach::customers:
      // An empty optional never equals a value, so an unread party is refused. A cashier's
      // "payment.record" passes for customer and fails for supplier or nothing.
      return party == PartyKind::customer;
    case WriteReach::none:
      break;
  }
  return false;
}

// The two types whose wording depends on the party are handled first; the table covers the
// remaining eleven, and an unknown type falls through to a general phrase.
QString refusedWriteText(std::string_view commandType, std::optional<PartyKind> party) {
  if (commandType == "party.save") {
    if (!party) return QStringLiteral("save customers or suppliers");
    return *party == PartyKind::customer ? QStringLiteral("save customers") : QStringLiteral("save suppliers");
  }
  if (commandType == "payment.record") {
    if (!party) return QStringLiteral("record payments");
    return *party == PartyKind::customer ? QStringLiteral("record customer payments")
                                         : QStringLiteral("record supplier payments");
  }
  static const std::array<std::pair<std::string_view, const char*>, 11> kTexts = {{
      {"medicine.register", "register medicines"},
      {"medicine.edit", "edit medicines"},
      {"batch.register", "add medicine batches"},
      {"purchase.confirm", "record purchases"},
      {"sale.confirm", "record sales"},
      {"return.record", "record returns"},
      {"expense.record", "record expenses"},
      {"expense.reverse", "reverse expenses"},
      {"preferences.save", "change the shop's preferences"},
      {"reminder.status", "update payment reminders"},
      {"stock.adjust", "adjust stock"},
  }};
  for (const auto& [type, text] : kTexts) {
    if (type == commandType) return QString::fromLatin1(text);
  }
  return QStringLiteral("make this change");
}

QString roleRefusalSentence(std::string_view commandType, std::optional<PartyKind> party) {
  // The phrase lands in mid-sentence, so the texts above start with a lower-case verb and carry no
  // full stop.
  return QStringLiteral("Your role in this shop may not ") + refusedWriteText(commandType, party) +
         QStringLiteral(". Ask the shop's owner if you need to.");
}

}  // namespace carvelo
