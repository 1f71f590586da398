#include "data/local/hosted_sale_drafts.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"

namespace carvelo {

namespace {

QString textOf(const Json& value) { return fromStd(value.get<std::string>()); }

std::optional<QString> optionalText(const Json& object, const char* member) {
  const auto value = object.find(member);
  if (value == object.end() || value->is_null()) return std::nullopt;
  return textOf(*value);
}

std::optional<StringMap> optionalTexts(const Json& object, const char* member) {
  const auto value = object.find(member);
  if (value == object.end() || value->is_null()) return std::nullopt;
  StringMap texts;
  for (const auto& [name, text] : value->get_ref<const Json::object_t&>()) texts.insert(fromStd(name), textOf(text));
  return texts;
}

[[noreturn]] void refuseCopy() {
  throw StateError(QStringLiteral("Only a rejected sale can be copied to a new draft."));
}

}  // namespace

CreateSaleCommand saleFromBody(const Json& payload, const std::optional<QString>& key) {
  CreateSaleCommand sale;
  sale.idempotencyKey = key ? *key : textOf(payload.at("idempotencyKey"));
  sale.invoice = textOf(payload.at("invoice"));
  sale.customer = textOf(payload.at("customer"));
  sale.customerId = optionalText(payload, "customerId");
  for (const Json& item : payload.at("items").get_ref<const Json::array_t&>()) {
    sale.items.append(SaleItem{textOf(item.at("medicineId")), item.at("quantity").get<std::int64_t>(),
                               item.at("unitPriceMinor").get<std::int64_t>()});
  }
  sale.paidMinor = payload.at("paidMinor").get<std::int64_t>();
  sale.discountMinor = payload.at("discountMinor").get<std::int64_t>();
  if (const auto points = payload.find("discountBasisPoints"); points != payload.end() && !points->is_null()) {
    sale.discountBasisPoints = points->get<std::int64_t>();
  }
  sale.invoiceDetails = optionalTexts(payload, "invoiceDetails");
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
  const Json payload = parseJson(query.columnText(0).toStdString());
  const Json acknowledgment = parseJson(query.columnText(1).toStdString());
  // One part only: a rejection of one part of several may have applied others.
  if (query.step() || !payload.is_object() || !acknowledgment.is_object()) refuseCopy();
  const auto effects = acknowledgment.find("effects");
  const bool appliedNothing = effects == acknowledgment.end() || (effects->is_array() && effects->empty());
  if (payload.value("type", Json()) != "sale.confirm" || acknowledgment.value("status", Json()) != "conflict" ||
      !appliedNothing || !payload.contains("payload")) {
    refuseCopy();
  }
  return payload.at("payload");
}

}  // namespace carvelo
