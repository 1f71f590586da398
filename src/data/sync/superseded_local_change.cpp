#include "data/sync/superseded_local_change.h"

#include "data/local/local_database.h"
#include "ledger_wire/collections.h"

#include <string>

namespace carvelo {

namespace {

// The local id the operation's effect names within its wire collection:
// settings make up the one preferences record, a reminder status is the
// sale's reminder.
QString effectLocalId(const QString& wireCollection, const Json& effect) {
  if (wireCollection == wire::kPreferences) return wire::kShopRecordId.toString();
  return textMemberOrEmpty(effect, "recordId");
}

// Whether one of the payload's record effects names, through the global id
// its sync context gives the record, one of `recordKeys`.
bool namesRecord(const Json& payload, const QSet<QString>& recordKeys) {
  const auto context = payload.find("syncContext");
  if (context == payload.end() || !context->is_object()) return false;
  const auto identities = context->find("identities");
  if (identities == context->end() || !identities->is_object()) return false;
  const auto effects = payload.find("recordEffects");
  if (effects == payload.end() || !effects->is_array()) return false;
  for (const Json& effect : *effects) {
    if (!effect.is_object()) continue;
    const QString wireCollection = wire::wireCollectionOf(textMemberOrEmpty(effect, "collection"));
    const auto aliases = identities->find(wireCollection.toStdString());
    if (aliases == identities->end() || !aliases->is_object()) continue;
    const auto alias = aliases->find(effectLocalId(wireCollection, effect).toStdString());
    if (alias == aliases->end() || !alias->is_string()) continue;
    if (recordKeys.contains(wireCollection + QLatin1Char('/') + QString::fromStdString(alias->get<std::string>()))) {
      return true;
    }
  }
  return false;
}

}  // namespace

Json affectedLocalOperations(LocalDatabase& database, const QString& collection, const QString& globalId) {
  return affectedLocalOperations(database, QSet<QString>{collection + QLatin1Char('/') + globalId});
}

Json affectedLocalOperations(LocalDatabase& database, const QSet<QString>& recordKeys) {
  // The 25 operations are picked from the outbox alone, so that only their
  // journal payloads are read, not those of every operation in conflict.
  sqlite::Statement read = database.connection().prepare(
      "SELECT o.operation_id, o.state, l.type, l.payload FROM (SELECT operation_id, state, local_sequence FROM outbox "
      "WHERE state IN ('blocked', 'pending', 'conflict') ORDER BY local_sequence DESC LIMIT 25) o "
      "JOIN local_operation l ON l.id = o.operation_id ORDER BY o.local_sequence DESC");
  Json affected = Json::array();
  while (read.step()) {
    Json payload;
    try {
      payload = parseJson(read.columnText(3).toStdString());
    } catch (const std::exception&) {
      continue;
    }
    if (!payload.is_object() || !namesRecord(payload, recordKeys)) continue;
    Json operation = Json::object();
    operation["operationId"] = read.columnText(0).toStdString();
    operation["state"] = read.columnText(1).toStdString();
    operation["type"] = read.columnText(2).toStdString();
    operation["command"] = payload.value("payload", Json());
    operation["recordEffects"] = payload.value("recordEffects", Json::array());
    affected.push_back(std::move(operation));
  }
  return affected;
}

void recordSupersededLocalChange(LocalDatabase& database, const wire::LedgerEffect& remote, const QString& createdAt) {
  const Json affected = affectedLocalOperations(database, remote.collection, remote.recordId);
  // Without a journalled operation the record itself names the row.
  const QString first = affected.empty()
                            ? remote.collection + QLatin1Char('/') + remote.recordId
                            : QString::fromStdString(affected.front().at("operationId").get<std::string>());
  Json details = Json::object();
  details["affectedLocalOperations"] = affected;
  details["remoteEffect"] = remote.toJson();
  database.connection()
      .prepare("INSERT OR IGNORE INTO conflict(id, operation_id, code, details, created_at) VALUES(?, ?, ?, ?, ?)")
      .bind(1, QStringLiteral("superseded:") + first)
      .bind(2, first)
      .bind(3, QStringLiteral("LOCAL_CHANGE_SUPERSEDED"))
      .bind(4, QString::fromStdString(details.dump()))
      .bind(5, createdAt)
      .run();
}

}  // namespace carvelo
