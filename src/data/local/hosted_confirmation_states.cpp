#include "data/local/hosted_confirmation_states.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"

#include <QHash>

namespace carvelo {

namespace {

// Whether one of the operation's wire parts came back from the service:
// an inbox entry under the part's wire id. `operation` is the SQL column
// that holds the operation id.
QString cameBackSql(const char* operation) {
  return QStringLiteral(
             "EXISTS(SELECT 1 FROM wire_outbox w JOIN inbox i ON i.operation_id=w.wire_id WHERE "
             "w.local_operation_id=%1)")
      .arg(QLatin1String(operation));
}

QString titleOf(const QString& type, const QString& invoice, const QString& customer) {
  static const QHash<QString, QString> fixed{
      {QStringLiteral("payment.record"), QStringLiteral("Payment")},
      {QStringLiteral("return.record"), QStringLiteral("Return")},
      {QStringLiteral("stock.adjust"), QStringLiteral("Stock adjustment")},
      {QStringLiteral("medicine.register"), QStringLiteral("New medicine")},
      {QStringLiteral("medicine.edit"), QStringLiteral("Medicine update")},
      {QStringLiteral("batch.register"), QStringLiteral("New batch")},
      {QStringLiteral("party.save"), QStringLiteral("Customer or supplier")},
      {QStringLiteral("expense.reverse"), QStringLiteral("Expense reversal")},
  };
  if (type == QLatin1String("sale.confirm"))
    return QStringLiteral("Sale ") + invoice + QStringLiteral(" · ") + customer;
  if (type == QLatin1String("purchase.confirm")) return QStringLiteral("Purchase ") + invoice;
  return fixed.value(type, QStringLiteral("Business transaction"));
}

// A member of the envelope's payload as text; nothing readable is empty.
QString payloadText(const Json& envelope, const char* member) {
  const auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) return {};
  const auto value = payload->find(member);
  if (value == payload->end() || value->is_null()) return {};
  return value->is_string() ? fromStd(value->get<std::string>()) : fromStd(value->dump());
}

}  // namespace

ConfirmationState confirmationStateOf(const QString& outboxState, bool cameBack) {
  if (outboxState == QLatin1String("conflict") || outboxState == QLatin1String("rejected")) {
    return ConfirmationState::rejected;
  }
  if (outboxState == QLatin1String("accepted") && cameBack) return ConfirmationState::confirmed;
  return ConfirmationState::pending;
}

std::optional<QString> rejectionCodeOf(const std::optional<QString>& acknowledgment) {
  if (!acknowledgment) return std::nullopt;
  try {
    const Json decoded = parseJson(acknowledgment->toStdString());
    if (!decoded.is_object()) return std::nullopt;
    const auto code = decoded.find("conflictCode");
    if (code == decoded.end() || !code->is_string()) return std::nullopt;
    return fromStd(code->get<std::string>());
  } catch (const FormatError&) {
    // A column check keeps it valid JSON; anything else explains nothing.
    return std::nullopt;
  }
}

QString commandTitle(const Json& envelope) {
  const auto type = envelope.find("type");
  const QString typeText = type != envelope.end() && type->is_string() ? fromStd(type->get<std::string>()) : QString();
  return titleOf(typeText, payloadText(envelope, "invoice"), payloadText(envelope, "customer"));
}

ConfirmationState readConfirmationState(LocalDatabase& database, const QString& operationId) {
  auto query = database.connection().prepare(
      QStringLiteral("SELECT x.state,%1 FROM outbox x WHERE x.operation_id=?").arg(cameBackSql("x.operation_id")));
  query.bind(1, operationId);
  if (!query.step()) throw StateError(QStringLiteral("The operation has no outbox entry."));
  return confirmationStateOf(query.columnText(0), query.columnInt64(1) != 0);
}

QList<HostedConfirmation> readHostedConfirmations(LocalDatabase& database, const QString& actorId,
                                                  const QString& deviceId) {
  // Drafts come first in the union so that a draft and an operation of the
  // same second keep one order. Titles read only the members they show,
  // never a whole journal payload; only an accepted operation can have come
  // back, and only one that is not can carry a conflict.
  auto query = database.connection().prepare(
      QStringLiteral(
          "SELECT d.id,1 AS draft,NULL,0,NULL,json_extract(d.envelope,'$.type'),"
          "json_extract(d.envelope,'$.payload.invoice'),json_extract(d.envelope,'$.payload.customer'),d.saved_at AS at "
          "FROM hosted_sale_draft d WHERE d.actor_id=:actor AND NOT EXISTS("
          "SELECT 1 FROM local_operation o WHERE o.id=:device||':'||d.id) "
          "UNION ALL "
          "SELECT l.id,0,x.state,CASE WHEN x.state='accepted' THEN %1 ELSE 0 END,"
          "CASE WHEN x.state<>'accepted' THEN (SELECT c.acknowledgment FROM wire_outbox c WHERE "
          "c.local_operation_id=l.id AND c.state='conflict' ORDER BY c.part_index LIMIT 1) END,l.type,"
          "CASE WHEN l.type IN ('sale.confirm','purchase.confirm') THEN json_extract(l.payload,'$.payload.invoice') "
          "END,"
          "CASE WHEN l.type='sale.confirm' THEN json_extract(l.payload,'$.payload.customer') END,l.created_at "
          "FROM local_operation l LEFT JOIN outbox x ON x.operation_id=l.id "
          "WHERE l.actor_id=:actor AND json_extract(l.payload,'$.projectionAuthority')='server' "
          "ORDER BY at DESC,draft DESC,id")
          .arg(cameBackSql("l.id")));
  query.bind(":actor", actorId);
  query.bind(":device", deviceId);
  QList<HostedConfirmation> items;
  while (query.step()) {
    HostedConfirmation item;
    item.id = query.columnText(0);
    item.title = titleOf(query.columnText(5), query.columnText(6), query.columnText(7));
    if (query.columnInt64(1) != 0) {
      item.state = ConfirmationState::draft;
    } else {
      item.state = confirmationStateOf(query.columnText(2), query.columnInt64(3) != 0);
      item.reason = rejectionCodeOf(query.columnOptionalText(4));
    }
    items.append(std::move(item));
  }
  return items;
}

void ensureServerOperationIndex(LocalDatabase& database) {
  database.connection().exec(
      "CREATE INDEX IF NOT EXISTS local_operation_server_actor ON local_operation(actor_id,created_at) "
      "WHERE json_extract(payload,'$.projectionAuthority')='server'");
}

}  // namespace carvelo
