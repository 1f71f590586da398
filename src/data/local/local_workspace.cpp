#include "data/local/local_workspace.h"

#include "core/support/validation_exceptions.h"

#include <array>
#include <type_traits>
#include <utility>

namespace carvelo {

namespace {

constexpr std::array<std::pair<LocalRole, const char*>, 5> kRoleNames = {{
    {LocalRole::owner, "owner"},
    {LocalRole::manager, "manager"},
    {LocalRole::cashier, "cashier"},
    {LocalRole::inventoryOperator, "inventoryOperator"},
    {LocalRole::viewer, "viewer"},
}};

bool cashierMayRun(const LedgerCommand& command) {
  if (const auto* party = std::get_if<SaveParty>(&command)) return party->party.kind == PartyKind::customer;
  if (const auto* payment = std::get_if<RecordPayment>(&command)) return payment->kind == PartyKind::customer;
  // The follow-up of a sale: the cashier's offline grant is issued for it.
  return std::holds_alternative<SetReminderStatus>(command);
}

}  // namespace

QString toString(LocalRole role) {
  for (const auto& [value, name] : kRoleNames) {
    if (value == role) return QStringLiteral("LocalRole.") + QLatin1String(name);
  }
  return QStringLiteral("LocalRole.unknown");
}

std::optional<LocalRole> localRoleByName(const QString& name) {
  for (const auto& [value, roleName] : kRoleNames) {
    if (name == QLatin1String(roleName)) return value;
  }
  return std::nullopt;
}

bool mayRun(LocalRole role, const LocalCommand& command) {
  switch (role) {
    case LocalRole::owner:
    case LocalRole::manager:
      return true;
    case LocalRole::cashier:
      if (std::holds_alternative<CreateSaleCommand>(command)) return true;
      if (const auto* ledger = std::get_if<LedgerCommand>(&command)) return cashierMayRun(*ledger);
      return false;
    case LocalRole::inventoryOperator:
      return std::holds_alternative<RegisterMedicineCommand>(command) ||
             std::holds_alternative<EditMedicineCommand>(command) || std::holds_alternative<AddBatchCommand>(command) ||
             std::holds_alternative<CreatePurchaseCommand>(command);
    case LocalRole::viewer:
      return false;
  }
  return false;
}

void authorize(LocalRole role, const LocalCommand& command) {
  if (!mayRun(role, command)) {
    throw BusinessValidationException(QStringLiteral("permission"),
                                      QStringLiteral("This local workspace role cannot perform this operation."));
  }
}

}  // namespace carvelo
