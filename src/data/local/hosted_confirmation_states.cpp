#include "data/local/hosted_confirmation_states.h"

#include "core/support/errors.h"
#include "core/support/strict_utf8.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// The acknowledgment of the operation's first wire part in conflict, which
// holds the service's code for a rejection. `operation` as above.
QString rejectionAcknowledgmentSql(const char* operation) {
  return QStringLiteral(
             "(SELECT c.acknowledgment FROM wire_outbox c WHERE c.local_operation_id=%1 AND c.state='conflict' "
             "ORDER BY c.part_index LIMIT 1)")
      .arg(QLatin1String(operation));
}

// The title from the command type and the payload's invoice and customer,
// all UTF-8, decoded once into one allocation.
QString titleOf(std::string_view type, std::string_view invoice, std::string_view customer) {
  static const std::map<std::string_view, QString> fixed{
      {"payment.record", QStringLiteral("Payment")},          {"return.record", QStringLiteral("Return")},
      {"stock.adjust", QStringLiteral("Stock adjustment")},   {"medicine.register", QStringLiteral("New medicine")},
      {"medicine.edit", QStringLiteral("Medicine update")},   {"batch.register", QStringLiteral("New batch")},
      {"party.save", QStringLiteral("Customer or supplier")}, {"expense.reverse", QStringLiteral("Expense reversal")},
  };
  static const QString otherwise = QStringLiteral("Business transaction");
  const auto bytes = [](std::string_view text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
  };
  QString title;
  bool valid = true;
  if (type == "sale.confirm") {
    title.reserve(static_cast<qsizetype>(8 + invoice.size() + customer.size()));
    title.append(u"Sale ");
    valid = appendUtf8Strictly(title, bytes(invoice));
    title.append(u" \u00b7 ");
    valid = valid && appendUtf8Strictly(title, bytes(customer));
  } else if (type == "purchase.confirm") {
    title.reserve(static_cast<qsizetype>(9 + invoice.size()));
    title.append(u"Purchase ");
    valid = appendUtf8Strictly(title, bytes(invoice));
  } else {
    const auto found = fixed.find(type);
    return found == fixed.end() ? otherwise : found->second;
  }
  if (!valid) throw FormatError(QStringLiteral("A stored text is not valid UTF-8."));
  return title;
}

// Looks up UTF-8 ids as the statement holds them, without a copy.
struct Utf8Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A member of the envelope's payload as text; nothing readable is empty.
std::string payloadText(const Json& envelope, const char* member) {
  const auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) return {};
  const auto value = payload->find(member);
  if (value == payload->end() || value->is_null()) return {};
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// The kind of party of a party save or payment, which a refusal for the
// member's role names.
sqlite::Statement prepareRefusedParty(sqlite::Connection& connection) {
  return connection.prepare(
      "SELECT coalesce(json_extract(payload,'$.payload.party.kind'),json_extract(payload,'$.payload.kind')) "
      "FROM local_operation WHERE id=? AND type IN ('party.save','payment.record')");
}

std::optional<PartyKind> refusedPartyOf(sqlite::Statement& query, const QString& operationId) {
  query.reset();
  query.bind(1, operationId);
  if (!query.step()) return std::nullopt;
  const std::optional<QString> kind = query.columnOptionalText(0);
  return kind ? partyKindFromName(*kind) : std::nullopt;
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
  const std::string typeText = type != envelope.end() && type->is_string() ? type->get<std::string>() : std::string();
  return titleOf(typeText, payloadText(envelope, "invoice"), payloadText(envelope, "customer"));
}

OperationConfirmation readConfirmation(LocalDatabase& database, const QString& operationId) {
  sqlite::Connection& connection = database.connection();
  auto query = connection.prepare(
      QStringLiteral("SELECT x.state,%1,%2,(SELECT l.type FROM local_operation l WHERE l.id=x.operation_id) "
                     "FROM outbox x WHERE x.operation_id=?")
          .arg(cameBackSql("x.operation_id"), rejectionAcknowledgmentSql("x.operation_id")));
  query.bind(1, operationId);
  if (!query.step()) throw StateError(QStringLiteral("The operation has no outbox entry."));
  OperationConfirmation answer{confirmationStateOf(query.columnText(0), query.columnInt64(1) != 0), std::nullopt};
  if (answer.state != ConfirmationState::rejected) return answer;
  RejectionCause cause{rejectionCodeOf(query.columnOptionalText(2)), query.columnOptionalText(3).value_or(QString()),
                       std::nullopt};
  if (cause.code == QLatin1String("permissionDenied")) {
    sqlite::Statement party = prepareRefusedParty(connection);
    cause.party = refusedPartyOf(party, operationId);
  }
  answer.cause = std::move(cause);
  return answer;
}

QList<HostedConfirmation> readHostedConfirmations(LocalDatabase& database, const QString& actorId,
                                                  const QString& deviceId) {
  sqlite::Connection& connection = database.connection();
  // One snapshot for the three reads.
  sqlite::Transaction transaction(connection);

  // Settled operations are looked up in none of the sync tables: an
  // accepted operation whose parts all lie at or below the inbox's
  // checkpoint is confirmed, since the inbox holds every journal entry up
  // to it and a receipt's cursor is its entry's (every journalled operation
  // has its outbox row). Only the others, few on a long journal, are read
  // one by one by the rule above.
  std::unordered_map<std::string, std::pair<ConfirmationState, std::optional<QString>>, Utf8Hash, std::equal_to<>>
      unsettled;
  {
    const QString settlement =
        QStringLiteral(
            "SELECT x.operation_id,x.state,%1,CASE WHEN x.state IN ('conflict','rejected') THEN %2 END FROM outbox x ")
            .arg(cameBackSql("x.operation_id"), rejectionAcknowledgmentSql("x.operation_id"));
    auto query = connection.prepare(
        settlement + QStringLiteral("WHERE x.state IN ('blocked','pending','conflict','rejected') UNION ") +
        settlement +
        QStringLiteral("WHERE x.operation_id IN (SELECT w.local_operation_id FROM wire_outbox w WHERE w.cursor IS NULL "
                       "UNION SELECT w.local_operation_id FROM wire_outbox w WHERE w.cursor>(SELECT cursor FROM "
                       "sync_checkpoint WHERE id=1))"));
    while (query.step()) {
      unsettled.try_emplace(std::string(query.columnUtf8View(0)),
                            std::pair{confirmationStateOf(query.columnText(1), query.columnInt64(2) != 0),
                                      rejectionCodeOf(query.columnOptionalText(3))});
    }
  }

  // Titles read only the members they show, which the listing index holds,
  // never a whole journal payload. A confirmed sale is named by the number
  // the service issued, noted when its acceptance came back.
  auto drafts = connection.prepare(
      "SELECT d.id,json_extract(d.envelope,'$.type'),json_extract(d.envelope,'$.payload.invoice'),"
      "json_extract(d.envelope,'$.payload.customer'),d.saved_at FROM hosted_sale_draft d WHERE d.actor_id=:actor "
      "AND NOT EXISTS(SELECT 1 FROM local_operation o WHERE o.id=:device||':'||d.id) ORDER BY d.saved_at DESC,d.id");
  drafts.bind(":actor", actorId);
  drafts.bind(":device", deviceId);
  auto operations = connection.prepare(
      "SELECT l.id,l.type,CASE WHEN l.type IN ('sale.confirm','purchase.confirm') THEN "
      "coalesce(l.issued_reference,json_extract(l.payload,'$.payload.invoice')) END,"
      "CASE WHEN l.type='sale.confirm' THEN json_extract(l.payload,'$.payload.customer') END,l.created_at "
      "FROM local_operation l "
      "WHERE l.actor_id=:actor AND json_extract(l.payload,'$.projectionAuthority')='server' "
      "ORDER BY l.created_at DESC,l.id");
  operations.bind(":actor", actorId);

  QList<HostedConfirmation> items;
  const auto append = [&items](QString id, sqlite::Statement& row, ConfirmationState state) {
    HostedConfirmation& item = items.emplace_back();
    item.id = std::move(id);
    item.title = titleOf(row.columnUtf8View(1), row.columnUtf8View(2), row.columnUtf8View(3));
    item.commandType = row.columnText(1);
    item.state = state;
  };
  // Only a refusal for the member's role reads its payload, for the kind of party it concerned.
  std::optional<sqlite::Statement> refusedParty;
  const auto partyOf = [&](const QString& operationId) {
    if (!refusedParty) refusedParty.emplace(prepareRefusedParty(connection));
    return refusedPartyOf(*refusedParty, operationId);
  };
  // Newest first; a draft comes before an operation of the same time.
  bool draft = drafts.step();
  while (operations.step()) {
    if (draft) {
      // ISO times in ASCII: their bytes order as their texts do.
      const std::string_view at = operations.columnUtf8View(4);
      while (draft && drafts.columnUtf8View(4) >= at) {
        append(drafts.columnText(0), drafts, ConfirmationState::draft);
        draft = drafts.step();
      }
    }
    const auto known = unsettled.find(operations.columnUtf8View(0));
    QString id = operations.columnText(0);
    if (known == unsettled.end()) {
      append(std::move(id), operations, ConfirmationState::confirmed);
    } else {
      append(std::move(id), operations, known->second.first);
      items.last().reason = known->second.second;
      if (items.last().reason == QLatin1String("permissionDenied"))
        items.last().refusedParty = partyOf(items.last().id);
    }
  }
  for (; draft; draft = drafts.step()) append(drafts.columnText(0), drafts, ConfirmationState::draft);
  transaction.commit();
  return items;
}

void noteIssuedReference(LocalDatabase& database, const QString& operationId, const Json& entry) {
  const auto effects = entry.find("effects");
  if (effects == entry.end() || !effects->is_array()) return;
  for (const Json& effect : *effects) {
    if (!effect.is_object() || effect.value("collection", Json()) != "sales") continue;
    const auto record = effect.find("record");
    if (record == effect.end() || !record->is_object()) continue;
    const auto number = record->find("invoiceNumber");
    if (number == record->end() || !number->is_string()) continue;
    database.connection()
        .prepare("UPDATE local_operation SET issued_reference=? WHERE id=? AND issued_reference IS NULL")
        .bindUtf8(1, number->get<std::string>())
        .bind(2, operationId)
        .run();
    return;
  }
}

void ensureServerOperationIndex(LocalDatabase& database) {
  // The listing's rows and titles come from the index alone. A file made
  // with an older form of it gets the current one.
  static const char* const kIndex =
      "CREATE INDEX local_operation_server_actor ON local_operation(actor_id,created_at DESC,id,type,"
      "json_extract(payload,'$.payload.invoice'),json_extract(payload,'$.payload.customer'),issued_reference) "
      "WHERE json_extract(payload,'$.projectionAuthority')='server'";
  sqlite::Connection& connection = database.connection();
  auto existing = connection.prepare("SELECT sql FROM sqlite_schema WHERE type='index' AND name=?");
  existing.bind(1, QStringLiteral("local_operation_server_actor"));
  const bool present = existing.step();
  if (present && existing.columnText(0) == QLatin1String(kIndex)) return;
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  if (present) connection.exec("DROP INDEX local_operation_server_actor");
  connection.exec(kIndex);
  transaction.commit();
}

}  // namespace carvelo
