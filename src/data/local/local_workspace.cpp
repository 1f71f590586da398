/*
 * Ties each workspace role to its name through one table and decides which commands a role may
 * run. The decision is left to roleMayWrite, which gets the role's name, the command's type and
 * its party kind. Both authorizing functions rest on that one answer and differ only in the
 * sentence they throw.
 */
#include "data/local/local_workspace.h"

#include "core/records/command_roles.h"
#include "core/support/validation_exceptions.h"

#include <array>
#include <utility>

namespace carvelo {

namespace {

// A new role needs a row here as well: without one, toString gives "LocalRole.unknown" and
// localRoleByName does not find it.
constexpr std::array<std::pair<LocalRole, const char*>, 5> kRoleNames = {{
    {LocalRole::owner, "owner"},
    {LocalRole::manager, "manager"},
    {LocalRole::cashier, "cashier"},
    {LocalRole::inventoryOperator, "inventoryOperator"},
    {LocalRole::viewer, "viewer"},
}};

const char* localRoleName(LocalRole role) {
  for (const auto& [value, name] : kRoleNames) {
    if (value == role) return name;
  }
  return "";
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
    // The match is exact and case-sensitive, so "Owner" gives nothing.
    if (name == QLatin1String(roleName)) return value;
  }
  return std::nullopt;
}

bool mayRun(LocalRole role, const LocalCommand& command) {
  return roleMayWrite(localRoleName(role), wire::commandTypeOf(command), wire::partyKindOf(command));
}

void authorize(LocalRole role, const LocalCommand& command) {
  if (!mayRun(role, command)) {
    throw BusinessValidationException(QStringLiteral("permission"),
                                      QStringLiteral("This local workspace role cannot perform this operation."));
  }
}

void authorizeMember(LocalRole role, const LocalCommand& command) {
  if (!mayRun(role, command)) {
    throw BusinessValidationException(QStringLiteral("permission"),
                                      roleRefusalSentence(wire::commandTypeOf(command), wire::partyKindOf(command)));
  }
}

}  // namespace carvelo
