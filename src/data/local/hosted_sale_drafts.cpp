/*
 * Reads and deletes stored sale drafts, and hands back the payload of a rejected sale, so that
 * stored JSON can become a sale command again. Each query binds the actor id beside the row id, so
 * another actor's row looks the same as a missing one and ends in StateError. A payload passed to
 * saleFromBody with a key gets that key in place of its stored one.
 */
#include "data/local/hosted_sale_drafts.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "ledger_wire/command_envelope.h"

namespace carvelo {

namespace {

[[noreturn]] void refuseCopy() {
  throw StateError(QStringLiteral("Only a rejected sale can be copied to a new draft."));
}

}  // namespace

CreateSaleCommand saleFromBody(const Json& payload, const std::optional<QString>& key) {
  CreateSaleCommand sale = wire::ownSaleCommand(payload);
  if (key) sale.idempotencyKey = *key;
  return sale;
}

CreateSaleCommand readSaleDraft(LocalDatabase& database, const QString& draftId, const QString& actorId) {
  auto query = database.connection().prepare("SELECT envelope FROM hosted_sale_draft WHERE id=? AND actor_id=?");
  query.bind(1, draftId).bind(2, actorId);
  if (!query.step()) throw StateError(QStringLiteral("The sale draft no longer exists."));
  const Json envelope = parseJson(query.columnText(0).toStdString());
  return saleFromBody(envelope.at("payload"));
}

void discardSaleDraft(LocalDatabase& database, const QString& draftId, const QString& actorId) {
  // RETURNING makes the delete yield a row only when one matched, so one step both deletes and
  // tells whether the draft existed.
  auto remove = database.connection().prepare("DELETE FROM hosted_sale_draft WHERE id=? AND actor_id=? RETURNING id");
  remove.bind(1, draftId).bind(2, actorId);
  if (!remove.step()) throw StateError(QStringLiteral("The sale draft no longer exists."));
}

Json rejectedSalePayload(LocalDatabase& database, const QString& operationId, const QString& actorId) {
  auto query = database.connection().prepare(
      "SELECT l.payload,w.acknowledgment FROM local_operation l JOIN wire_outbox w ON w.local_operation_id=l.id "
      "AND w.state='conflict' WHERE l.id=? AND l.actor_id=?");
  query.bind(1, operationId).bind(2, actorId);
  if (!query.step() || query.isNull(1)) refuseCopy();
  // Both columns are read before the second step below moves the statement off this row.
  const Json payload = parseJson(query.columnText(0).toStdString());
  const Json acknowledgment = parseJson(query.columnText(1).toStdString());
  // One part only: a rejection of one part of several may have applied others.
  if (query.step() || !payload.is_object() || !acknowledgment.is_object()) refuseCopy();
  const auto effects = acknowledgment.find("effects");
  // A missing member and [] both count as nothing applied; null, an object or a filled array is
  // refused.
  const bool appliedNothing = effects == acknowledgment.end() || (effects->is_array() && effects->empty());
  if (payload.value("type", Json()) != "sale.confirm" || acknowledgment.value("status", Json()) != "conflict" ||
      !appliedNothing || !payload.contains("payload")) {
    refuseCopy();
  }
  return payload.at("payload");
}

}  // namespace carvelo
