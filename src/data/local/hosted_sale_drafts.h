#pragma once

#include "core/records/commands.h"
#include "core/support/json.h"

#include <QString>

#include <optional>

namespace carvelo {

class LocalDatabase;

// The sale command of a sale envelope's payload, built without any check
// (the sale engine checks it when it runs). The key is `key` when given,
// else the payload's "idempotencyKey". A member of the wrong JSON kind fails.
CreateSaleCommand saleFromBody(const Json& payload, const std::optional<QString>& key = std::nullopt);

// The sale of the actor's draft `draftId`, under its stored key; StateError
// when the actor has no such draft.
CreateSaleCommand readSaleDraft(LocalDatabase& database, const QString& draftId, const QString& actorId);

// Deletes the actor's draft `draftId`; nothing of it was ever recorded.
// StateError when the actor has no such draft.
void discardSaleDraft(LocalDatabase& database, const QString& draftId, const QString& actorId);

// The payload of the actor's sale `operationId` that the service rejected
// without applying any of it; StateError "Only a rejected sale can be copied
// to a new draft." for anything else.
Json rejectedSalePayload(LocalDatabase& database, const QString& operationId, const QString& actorId);

}  // namespace carvelo
