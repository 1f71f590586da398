/*
 * Decides whether a recovered SQLite file is a usable workspace and gathers the few facts shown
 * about it. The checks go from the file as a whole to its content: schema version, integrity,
 * relationships, required tables, then metadata and outbox states. Later queries rely on the
 * earlier checks, since they name tables whose presence has just been established. The first
 * requirement that fails throws, so a summary is returned only for a file that met them all.
 */
#include "data/local/backup_recovery_inspection.h"

#include "core/support/errors.h"
#include "data/local/sqlite.h"
#include "data/local/untrusted_database.h"
#include "data/local/workspace_schema.h"

#include <QSet>
#include <QStringList>

namespace carvelo {

namespace {

// Compared with QString::size(), so it counts UTF-16 units.
constexpr int kMaxMetadataCharacters = 512;
// Wire parts appeared with schema version 5.
constexpr std::int64_t kFirstWireOutboxSchema = 5;

std::int64_t userVersion(sqlite::Connection& connection) {
  auto query = connection.prepare("PRAGMA user_version");
  requireState(query.step(), "The recovered schema version cannot be read.");
  return query.columnInt64(0);
}

// A sound database gives exactly one row reading "ok", while problems come back as rows of
// messages. A second row therefore fails the check too.
bool quickCheckPasses(sqlite::Connection& connection) {
  auto query = connection.prepare("PRAGMA quick_check");
  if (!query.step() || query.columnCount() != 1 || query.columnType(0) != SQLITE_TEXT ||
      query.columnText(0) != QLatin1String("ok")) {
    return false;
  }
  return !query.step();
}

QSet<QString> workspaceTables(sqlite::Connection& connection) {
  auto query = connection.prepare(
      "SELECT name FROM sqlite_schema WHERE type='table' AND name IN "
      "('metadata','shop','device','outbox','wire_outbox')");
  QSet<QString> names;
  while (query.step()) names.insert(query.columnText(0));
  return names;
}

// LIMIT 2 is enough to notice a duplicate key: a second row makes the value ambiguous and throws.
// A missing key is allowed and gives nothing. The value is copied out before the second step,
// which moves the statement off its row.
std::optional<QString> metadataValue(sqlite::Connection& connection, const QString& key) {
  auto query = connection.prepare("SELECT value FROM metadata WHERE key=? LIMIT 2");
  query.bind(1, key);
  if (!query.step()) return std::nullopt;
  requireState(query.columnType(0) == SQLITE_TEXT, "Recovered metadata must be text.");
  const QString value = query.columnText(0);
  requireState(value.size() <= kMaxMetadataCharacters, "Recovered metadata is too long.");
  requireState(!query.step(), "Recovered metadata is ambiguous.");
  return value;
}

// The statement names its table only from this fixed list.
RecoveryStateCounts stateCounts(sqlite::Connection& connection, const char* sql, const QStringList& states) {
  // Only states that occur get an entry: three pending rows and one accepted row give two pairs,
  // and an empty table gives an empty list. A NULL or unlisted state throws.
  auto query = connection.prepare(sql);
  RecoveryStateCounts counts;
  while (query.step()) {
    requireState(query.columnType(0) == SQLITE_TEXT && states.contains(query.columnText(0)),
                 "A recovered outbox state is unknown.");
    requireState(query.columnType(1) == SQLITE_INTEGER, "A recovered outbox count is not an integer.");
    counts.emplace_back(query.columnText(0), query.columnInt64(1));
  }
  return counts;
}

}  // namespace

RecoverySummary inspectRecoveryDatabase(const QString& path) {
  sqlite::Connection connection = openUntrustedReadOnly(path);
  RecoverySummary summary;
  const std::int64_t version = userVersion(connection);
  // The range is checked before the version is narrowed to int.
  requireState(version >= workspace_schema::kFirstStep && version <= workspace_schema::kCurrentVersion,
               "The recovered schema version is not supported.");
  summary.schemaVersion = static_cast<int>(version);
  requireState(quickCheckPasses(connection), "The recovered database failed its integrity check.");
  requireState(!connection.prepare("PRAGMA foreign_key_check").step(),
               "The recovered database breaks its relationships.");

  const QSet<QString> tables = workspaceTables(connection);
  const bool hasWireOutbox = tables.contains(QStringLiteral("wire_outbox"));
  for (const char* table : {"metadata", "shop", "device", "outbox"}) {
    requireState(tables.contains(QLatin1String(table)), "The recovered database is not a workspace.");
  }
  // A version 4 file may lack wire_outbox, a version 5 file may not. An older file that does have
  // the table gets its wire states checked and counted as well.
  requireState(hasWireOutbox || version < kFirstWireOutboxSchema, "The recovered database is not a workspace.");

  summary.shopId = metadataValue(connection, QStringLiteral("shopId"));
  summary.deviceId = metadataValue(connection, QStringLiteral("deviceId"));
  summary.outboxCounts = stateCounts(connection, "SELECT state,count(*) AS n FROM outbox GROUP BY state",
                                     {QStringLiteral("blocked"), QStringLiteral("pending"), QStringLiteral("accepted"),
                                      QStringLiteral("conflict"), QStringLiteral("rejected")});
  if (hasWireOutbox) {
    summary.wireOutboxCounts =
        stateCounts(connection, "SELECT state,count(*) AS n FROM wire_outbox GROUP BY state",
                    {QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("conflict")});
  }
  return summary;
}

}  // namespace carvelo
