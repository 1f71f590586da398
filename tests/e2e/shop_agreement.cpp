/*
 * Checks agreement in two passes: each replica's snapshot is turned into a JSON document and
 * compared with the first replica's, then each replica file is compared with the rows of the
 * service's ledger. The ledger is queried once, so every replica is held to the same rows.
 * Differences between records are added as non-fatal test failures, so one run can report several
 * of them.
 */
#include "e2e/shop_agreement.h"

#include "core/codec/demo_snapshot_codec.h"
#include "data/hosted/event_loop_wait.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/replica_units.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_comparison.h"

#include <gtest/gtest.h>

namespace carvelo::testing {

namespace {

std::string shortened(const nlohmann::json& value) {
  std::string text = value.dump();
  // Longer dumps are cut to 4000 bytes plus three dots, so a 5000-byte value prints as 4003.
  if (text.size() > 4000) {
    text.resize(4000);
    text.append("...");
  }
  return text;
}

// The snapshot document without the ledger's "commands", the book of the
// commands this device ran itself, which a replay on it must find; the
// members of its maps in any order (lists keep theirs).
nlohmann::json sharedRecords(const SnapshotPtr& snapshot) {
  Json document = DemoSnapshotCodec::toJson(*snapshot);
  document.at("snapshot").at("ledger").erase("commands");
  // Parsing the dump into nlohmann::json, which keeps object members sorted by key, is what makes
  // member order irrelevant to the comparison.
  return nlohmann::json::parse(document.dump());
}

// Compares member by member, so a failure prints just the part that differs.
void expectSameDocument(const Replica& first, const nlohmann::json& expected, const Replica& other,
                        const nlohmann::json& actual) {
  for (const auto& [member, value] : expected.items()) {
    if (!actual.contains(member)) {
      ADD_FAILURE() << other.name.toStdString() << " has no " << member;
      continue;
    }
    EXPECT_EQ(value, actual.at(member)) << member << "\n"
                                        << first.name.toStdString() << ": " << shortened(value) << "\n"
                                        << other.name.toStdString() << ": " << shortened(actual.at(member));
  }
  // The loop visits only the expected members; the sizes reveal extra ones. With 3 expected and
  // those same 3 plus another in actual, the loop passes and 3 against 4 fails.
  EXPECT_EQ(expected.size(), actual.size()) << other.name.toStdString();
}

// Works in both directions: each ledger row is looked up in the replica, then the replica's
// registered identities are compared with the rows seen.
void expectHoldsTheServiceLedger(const pg::Result& ledger, const Replica& replica) {
  LocalDatabase database = LocalDatabase::open(replica.path);
  SqliteReplicaRegistry registry(database);
  const ReplicaIdentityLookup lookup(registry);
  QStringList held;
  for (int row = 0; row < ledger.rows(); ++row) {
    // Columns are read by position, so their order must match the SELECT in expectSameRecords.
    const wire::LedgerEffect effect{QString::fromStdString(ledger.text(row, 0)),
                                    QString::fromStdString(ledger.text(row, 1)), std::stoll(ledger.text(row, 2)),
                                    parseJson(ledger.text(row, 3))};
    // Listed before normalising, so a record that cannot be read is still counted as held by the
    // service. Version 3 of p1 in parties gives "parties p1 v3", the form the query below builds.
    held.append(QStringLiteral("%1 %2 v%3").arg(effect.collection, effect.recordId).arg(effect.version));
    std::vector<wire::WriteUnit> units;
    try {
      units = wire::normalizeEffect(lookup, effect);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << replica.name.toStdString() << " cannot read the service's " << effect.toJson().dump() << ": "
                    << failure.what();
      continue;
    }
    for (const wire::WriteUnit& unit : units) {
      const std::optional<Json> stored = storedUnit(database, unit);
      EXPECT_TRUE(stored && wire::equalCore(unit, *stored))
          << replica.name.toStdString() << ", " << unit.unitKey().toStdString() << "\nservice: " << unit.value.dump()
          << "\nreplica: " << (stored ? stored->dump() : std::string("nothing"));
    }
  }
  // Neither query orders its rows, so both lists are sorted before they are joined and compared.
  held.sort();
  // A walk-in customer's party is reserved on the device only (version 0): the service keeps no record of it.
  QStringList registered =
      replicaRows(replica.path,
                  "SELECT collection || ' ' || global_id || ' v' || accepted_version FROM sync_entity WHERE NOT "
                  "(collection = 'parties' AND global_id LIKE 'legacy-customer:%' AND accepted_version = 0)");
  registered.sort();
  EXPECT_EQ(registered.join(u'\n').toStdString(), held.join(u'\n').toStdString())
      << replica.name.toStdString() << " registers other records than the service holds";
}

}  // namespace

SnapshotPtr snapshotOf(const QString& path) {
  const QString shopId = LocalDatabase::open(path).metadata(QStringLiteral("shopId")).value_or(QString());
  SqliteBusinessRepository reader(path, LocalWorkspace{.shopId = shopId, .actorId = QStringLiteral("reader")});
  return awaitOnEventLoop(reader.loadDashboard());
}

QStringList replicaRows(const QString& path, const char* sql) {
  sqlite::Connection connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
  sqlite::Statement query = connection.prepare(QString::fromUtf8(sql));
  QStringList rows;
  while (query.step()) {
    QStringList columns;
    for (int column = 0; column < query.columnCount(); ++column) {
      // A marker keeps NULL distinct from empty text.
      columns.append(query.isNull(column) ? QStringLiteral("<null>") : query.columnText(column));
    }
    rows.append(columns.join(u'\t'));
  }
  return rows;
}

void expectSameRecords(pg::Connection& service, const std::string& shopId, const std::vector<Replica>& replicas) {
  // Stops here on an empty list, since front() below needs an element. A single replica skips the
  // loop and is checked against the ledger alone.
  ASSERT_FALSE(replicas.empty());
  const nlohmann::json first = sharedRecords(snapshotOf(replicas.front().path));
  for (std::size_t other = 1; other < replicas.size(); ++other) {
    expectSameDocument(replicas.front(), first, replicas[other], sharedRecords(snapshotOf(replicas[other].path)));
  }
  const pg::Result ledger = service.exec(
      "SELECT collection, record_id, version::text, record FROM ledger_record WHERE shop_id = $1", {shopId});
  // With no rows, the record-by-record check would pass without comparing anything.
  EXPECT_GT(ledger.rows(), 0);
  for (const Replica& replica : replicas) expectHoldsTheServiceLedger(ledger, replica);
}

}  // namespace carvelo::testing
