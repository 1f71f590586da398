/*
 * Decides which command types a role may hold in an offline grant and which texts pass as
 * identifiers. The policy object keeps the configured actions without repeats and answers a role's
 * share by intersecting them with the role table.
 */
#include "data/hosted/offline_grant_policy.h"

#include "core/records/command_roles.h"
#include "core/support/errors.h"

#include <QHash>

namespace carvelo {

// The table is built on the first call and not changed afterwards, so the returned pointer stays
// valid between calls and must not be freed.
const QStringList* roleGrantActions(const QString& role) {
  static const QHash<QString, QStringList> kRoles = [] {
    QHash<QString, QStringList> roles;
    for (const char* name : {"owner", "manager", "cashier", "inventoryOperator", "viewer"}) {
      QStringList& actions = roles[QString::fromLatin1(name)];
      for (std::string_view type : *commandTypesOfRole(name)) {
        actions.append(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())));
      }
    }
    return roles;
  }();
  const auto found = kRoles.constFind(role);
  return found == kRoles.constEnd() ? nullptr : &found.value();
}

// Only ASCII letters, digits and the five marks below pass; an empty text or one of 129 characters
// fails.
bool isGrantIdentifier(const QString& text) {
  if (text.isEmpty() || text.size() > 128) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                         u == ':' || u == '@' || u == '.' || u == '-';
    if (!allowed) return false;
  }
  return true;
}

OfflineGrantPolicy::OfflineGrantPolicy(const QStringList& offlineActions, std::int64_t maxDurationSeconds)
    : maxDurationSeconds_(maxDurationSeconds) {
  if (maxDurationSeconds < 1 || maxDurationSeconds > 86400) {
    throw ArgumentError(QStringLiteral("Invalid trusted offline policy"));
  }
  for (const QString& action : offlineActions) {
    if (!offlineActions_.contains(action)) offlineActions_.append(action);
  }
}

QStringList OfflineGrantPolicy::actionsForRole(const QString& role) const {
  const QStringList* allowed = roleGrantActions(role);
  QStringList actions;
  if (!allowed) return actions;
  // Walking the configured list, not the role's, gives the result its configuration order.
  for (const QString& action : offlineActions_) {
    if (allowed->contains(action)) actions.append(action);
  }
  return actions;
}

}  // namespace carvelo
