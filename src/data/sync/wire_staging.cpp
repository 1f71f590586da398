/*
 * Moves blocked journal operations into wire_outbox as numbered wire operations, and reads back
 * the pending ones that one push can carry. stage picks the outbox rows and hands each to
 * stageOne, which translates it, inserts its parts and turns the row to 'pending' in a single
 * transaction. ready later takes the parts in sequence order. Each write transaction renews the
 * lease first, so the lease and the rows change together.
 */
#include "data/sync/wire_staging.h"

#include "data/ledger_v2_translator.h"
#include "data/local/local_database.h"
#include "data/sync/sync_lease.h"
#include "ledger_wire/push_contract.h"

#include <QUuid>

#include <array>

namespace carvelo {

namespace {

const std::array<const char*, 4> kWireTypes = {"inventory.opening", "inventory.adjustment", "sale.create",
                                               "ledger.commit.v2"};

bool isWireType(const Json& type) {
  if (!type.is_string()) return false;
  for (const char* known : kWireTypes) {
    if (type == known) return true;
  }
  return false;
}

struct BlockedOperation {
  QString id;
  std::string payload;
};

}  // namespace

std::size_t WireStaging::pushBodyBytes(const Json& operations) const {
  return wire::pushBody(toStd(deviceId_), operations).dump().size();
}

bool WireStaging::stage(LocalDatabase& database, const LedgerV2Translator& translator) const {
  sqlite::Connection& connection = database.connection();
  // The rows are copied out and the statement is gone before any transaction starts, because
  // staging updates the table this query reads.
  std::vector<BlockedOperation> blocked;
  {
    sqlite::Statement rows = connection.prepare(
        "SELECT o.operation_id, l.payload FROM outbox o JOIN local_operation l ON l.id=o.operation_id "
        "WHERE o.state='blocked' ORDER BY o.local_sequence LIMIT ?");
    rows.bind(1, kStagedPerCycle);
    while (rows.step()) blocked.push_back({rows.columnText(0), rows.columnUtf8(1)});
  }
  for (const BlockedOperation& operation : blocked) {
    try {
      stageOne(database, translator, operation.id, operation.payload);
    } catch (const UnsupportedSyncOperation& refusal) {
      // The throw has already undone stageOne's transaction, parts and lease renewal included, so
      // the refusal is noted in a new one.
      sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
      lease_.renew(database, clock_());
      connection.prepare("UPDATE outbox SET last_error=? WHERE operation_id=?")
          .bind(1, refusal.toString())
          .bind(2, operation.id)
          .run();
      transaction.commit();
      // Later operations are not tried: they would take sequence numbers ahead of the refused one,
      // which comes earlier in the journal.
      return true;
    }
  }
  return false;
}

void WireStaging::stageOne(LocalDatabase& database, const LedgerV2Translator& translator, const QString& operationId,
                           const std::string& payload) const {
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  lease_.renew(database, clock_());
  sqlite::Statement state = connection.prepare("SELECT state FROM outbox WHERE operation_id=?");
  state.bind(1, operationId);
  // The list was read outside this transaction, so the state is checked again; a row that is gone
  // or no longer blocked must not be staged twice. The commit keeps the lease renewal.
  if (!state.step() || state.columnText(0) != QLatin1String("blocked")) {
    transaction.commit();
    return;
  }

  const Json intents = translator.translate(parseJson(payload));
  // An empty translation would turn the operation to 'pending' with no part to send.
  if (!intents.is_array() || intents.empty() || intents.size() > static_cast<std::size_t>(kMaxParts)) {
    throw FormatError(QStringLiteral("A complete nonempty bounded wire translation is required."));
  }
  // Numbering goes on from the highest stored sequence, or from 0 in an empty table: after 41,
  // three intents become 42, 43 and 44. The immediate transaction keeps another writer from taking
  // the same numbers.
  sqlite::Statement last = connection.prepare("SELECT COALESCE(MAX(sequence), 0) FROM wire_outbox");
  last.step();
  std::int64_t sequence = last.columnInt64(0);
  sqlite::Statement insert = connection.prepare(
      "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  for (std::size_t index = 0; index < intents.size(); ++index) {
    const Json& intent = intents[index];
    // A bad intent after good ones also undoes the parts already inserted, so an operation is
    // staged whole or not at all. stage treats this like a refusal by the translator.
    if (!intent.is_object() || !isWireType(intent.value("type", Json())) || !intent.contains("payload") ||
        !intent.at("payload").is_object()) {
      throw UnsupportedSyncOperation(QStringLiteral("UNSUPPORTED_FULL_TRANSLATION"),
                                     QStringLiteral("A complete compatible translation is required."));
    }
    const QString wireId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ++sequence;
    Json operation;
    operation["operationId"] = toStd(wireId);
    operation["seq"] = sequence;
    operation["type"] = intent.at("type");
    operation["payload"] = intent.at("payload");
    // A part too large for a push of its own would stop ready at that part each time, and
    // everything behind it.
    if (pushBodyBytes(Json::array({operation})) > wire::kMaxPushBodyBytes) {
      throw FormatError(QStringLiteral("Wire operation exceeds request bound."));
    }
    insert.reset();
    insert.bind(1, sequence)
        .bind(2, wireId)
        .bind(3, operationId)
        .bind(4, static_cast<std::int64_t>(index))
        .bind(5, static_cast<std::int64_t>(intents.size()))
        .bindUtf8(6, operation.dump());
    insert.run();
  }
  connection.prepare("UPDATE outbox SET state='pending', last_error=NULL WHERE operation_id=?")
      .bind(1, operationId)
      .run();
  transaction.commit();
}

std::vector<WirePart> WireStaging::ready(LocalDatabase& database) const {
  const QString now = syncTimestamp(clock_());
  sqlite::Statement rows = database.connection().prepare(
      "SELECT sequence, wire_id, local_operation_id, operation, next_attempt_at FROM wire_outbox "
      "WHERE state='pending' ORDER BY sequence LIMIT ?");
  rows.bind(1, wire::kMaxPushOperations);
  std::vector<WirePart> parts;
  // Starts with the size of an empty body and adds each text, plus a comma from the second on: 60
  // bytes with texts of 200 and 300 make 260, then 561.
  std::size_t bytes = pushBodyBytes(Json::array());
  while (rows.step()) {
    // A part waiting for its retry holds back every later part.
    const std::optional<QString> nextAttempt = rows.columnOptionalText(4);
    // Both times are in syncTimestamp's form, so comparing the texts compares the times.
    if (nextAttempt && !nextAttempt->isEmpty() && *nextAttempt > now) break;
    WirePart part{rows.columnInt64(0), rows.columnText(1), rows.columnText(2), Json(), rows.columnUtf8(3)};
    bytes += part.text.size() + (parts.empty() ? 0 : 1);
    if (bytes > wire::kMaxPushBodyBytes) break;
    part.operation = parseJson(part.text);
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace carvelo
