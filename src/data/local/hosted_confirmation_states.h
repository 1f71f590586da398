#pragma once

#include "core/records/enums.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/json.h"
#include "data/repositories.h"

#include <QList>
#include <QString>

#include <optional>

namespace carvelo {

class LocalDatabase;

// What a hosted workspace knows of the server's answer to one journalled
// operation: rejected when its outbox row is in conflict (or rejected),
// confirmed when the row is accepted and one of its wire parts came back
// through the inbox, pending otherwise (blocked, staged, or accepted but not
// yet applied here).
ConfirmationState confirmationStateOf(const QString& outboxState, bool cameBack);

// The service's conflict code in an acknowledgment, when it is a text.
std::optional<QString> rejectionCodeOf(const std::optional<QString>& acknowledgment);

// The title of a command envelope, or of a journal payload, which starts
// with the envelope's members: "Sale <invoice> · <customer>",
// "Purchase <invoice>", "Payment", ... else "Business transaction".
QString commandTitle(const Json& envelope);

// The server's answer to one journalled operation: its state and, when
// rejected, why, as the list of saved transactions names it.
struct OperationConfirmation {
  ConfirmationState state = ConfirmationState::pending;
  std::optional<RejectionCause> cause;  // only for a rejection
};

// The answer to the operation with this id; StateError when it has no
// outbox row.
OperationConfirmation readConfirmation(LocalDatabase& database, const QString& operationId);

// The actor's unjournalled sale drafts and server-confirmed operations,
// newest first, with their states and rejection codes, read in one
// transaction; a long journal is read from the listing index.
// `deviceId` names the operation a draft becomes once submitted.
QList<HostedConfirmation> readHostedConfirmations(LocalDatabase& database, const QString& actorId,
                                                  const QString& deviceId);

// Notes on the journalled operation the invoice number that the service
// issued to the sale of its accepted journal entry, once: the listing then
// names the sale by it. An entry without one changes nothing.
void noteIssuedReference(LocalDatabase& database, const QString& operationId, const Json& entry);

// The index that keeps the listing fast on a long journal: the
// server-confirmed operations by actor, newest first, with what their
// titles show. It is no part of the
// numbered schema (a file with or without it is at the same version), so
// it is created idempotently on a connection that lives long.
void ensureServerOperationIndex(LocalDatabase& database);

}  // namespace carvelo
