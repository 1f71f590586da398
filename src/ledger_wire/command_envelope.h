#pragma once

#include "core/engine/apply_command.h"
#include "core/engine/medicine_commands.h"
#include "core/records/commands.h"
#include "core/support/date_time.h"
#include "core/support/json.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace carvelo {

// Every write command the workspace database journals and the service decides.
using LocalCommand = BusinessCommand;

}  // namespace carvelo

// The command envelope both ways: a device journals a command in it, and the service reads a pushed command, the
// envelope's payload with global ids and calendar dates, back into the same command.
namespace carvelo::wire {

// The journalled form of a command: {"contractVersion": 1, "type", "payload"}.
// Its text is hashed into the operation's fingerprint, so member order and
// value forms are fixed: the same command always encodes to the same text.
// ArgumentError "Unsupported local command." for a command without a value.
Json encodeLocalCommand(const LocalCommand& command);

// The type its envelope names: "sale.confirm", "party.save", ...
std::string_view commandTypeOf(const LocalCommand& command);

// The kind of party a party save saves or a payment is of; nothing for every other command.
std::optional<PartyKind> partyKindOf(const LocalCommand& command);

// "sale:", "purchase:", "adjust:" or "ledger:" and the command's own key;
// nothing for the medicine commands, whose every run is a new operation.
std::optional<QString> commandIdempotencyKey(const LocalCommand& command);

// Compact UTF-8 JSON text: no whitespace, non-ASCII written as itself, only
// the standard escapes.
std::string localCommandJsonText(const Json& envelope);

// Lowercase hexadecimal SHA-256 of the envelope's JSON text.
QString localCommandFingerprint(const Json& envelope);

// What the journal records about one operation besides its envelope.
struct JournalEntryContext {
  DateTime occurredAt;  // UTC
  QString operationId;
  QString shopId;
  QString actorId;
  std::optional<Json> syncContext;
  QString shopLocalDate;  // "YYYY-MM-DD"
  QString timezone;
  Json recordEffects = Json::array();
  bool serverProjection = false;  // confirmed by the service, not stored here
};

// The envelope's members followed by "occurredAt", "operationId", "shopId",
// "actorId", "syncContext" (when captured), "shopLocalDate", "timezone",
// "recordEffects" and, for a server projection, "projectionAuthority".
Json journalPayload(const Json& envelope, const JournalEntryContext& context);

// The local command of a wire command, its global ids replaced by the local ids a device derives for them
// (see incomingLocalId) and its dates read as ledger calendar days, or nothing for a command the service does not run
// or that is malformed.
std::optional<LocalCommand> localCommandOf(const QString& commandType, const Json& command);

// A sale as this device encoded it (the "payload" of its envelope), its ids kept: a kept draft, or a refused sale
// copied into a new draft.
CreateSaleCommand ownSaleCommand(const Json& payload);

// The wire command in the local form the slot rules read: the same members with the local ids.
Json localCommandJson(const QString& commandType, const Json& command);

}  // namespace carvelo::wire
