#pragma once

#include "ledger_wire/command_envelope.h"

#include <QString>

#include <optional>

namespace carvelo {

// What a workspace member may write; the order is part of the format.
enum class LocalRole { owner, manager, cashier, inventoryOperator, viewer };

// "LocalRole." and the name.
QString toString(LocalRole role);
// The role with exactly this name ("owner", ..., "viewer"), else nothing.
std::optional<LocalRole> localRoleByName(const QString& name);

// Who works on which shop's database. Every workspace the program creates
// itself has the role viewer: writes need a verified authorization.
struct LocalWorkspace {
  static constexpr const char* kTimeZone = "Asia/Kathmandu";

  QString shopId;
  QString actorId;
  QString timeZone = QString::fromLatin1(kTimeZone);
  LocalRole role = LocalRole::viewer;

  friend bool operator==(const LocalWorkspace&, const LocalWorkspace&) = default;
};

// True when the role may run the command, by the shop's one table of write roles (writesOfRole): owners and
// managers everything, cashiers sales, reminders and the customer side of parties and payments, inventory operators
// the medicine commands and purchases, viewers nothing.
bool mayRun(LocalRole role, const LocalCommand& command);

// Refuses a command the workspace's own role may not run with BusinessValidationException
// {"permission": "This local workspace role cannot perform this operation."}.
void authorize(LocalRole role, const LocalCommand& command);

// Refuses a command the member's role (the one an authorization names) may not run with
// BusinessValidationException {"permission": the sentence naming what the role may not do, as "Your role in this
// shop may not save suppliers. Ask the shop's owner if you need to."}.
void authorizeMember(LocalRole role, const LocalCommand& command);

}  // namespace carvelo
