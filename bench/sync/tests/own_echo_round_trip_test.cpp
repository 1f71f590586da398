// A thousand everyday writes of a synced replica of the generated shop,
// each echoed by the service as it emits records: the echo's wire records
// normalize back to exactly what the write recorded locally, and the echo
// settles without review.

#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/sync/ledger_v2_own_acceptance.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_comparison.h"
#include "support/everyday_work.h"
#include "support/registered_replica.h"
#include "sync/support/ledger_entries.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <QHash>

#include <map>
#include <string>

namespace carvelo::bench {
namespace own_echo_round_trip_test {

// Enough rounds of the day's fifteen steps for a thousand commands.
constexpr int kRounds = 67;

// Every unit the operation recorded locally comes back equal from the echo.
void expectUnitsComeBack(LocalDatabase& database, const Json& recordEffects, const Json& entry) {
  // The lookup reads the same database the write went to, so wire ids are resolved against the
  // registry as that write left it.
  SqliteReplicaRegistry registry(database);
  const ReplicaIdentityLookup lookup(registry);
  QHash<QString, wire::WriteUnit> returned;
  for (const Json& effect : entry.at("effects")) {
    // One effect can normalize to several units, so all units are gathered by key before the
    // comparison starts. If two share a key, the later one replaces the earlier.
    for (wire::WriteUnit unit : wire::normalizeEffect(lookup, wire::validatedEffect(effect))) {
      returned.insert(unit.unitKey(), std::move(unit));
    }
  }
  for (const Json& effect : recordEffects) {
    const QString collection = fromStd(effect.at("collection").get<std::string>());
    // Command effects are left out of the comparison; the other collections must all be found in
    // the echo.
    if (collection == wire::kCommands) continue;
    // The key is built as collection, colon, record id, and has to match what unitKey() gives for
    // the returned units.
    const QString key = collection + u':' + fromStd(effect.at("recordId").get<std::string>());
    const auto found = returned.constFind(key);
    if (found == returned.constEnd()) {
      ADD_FAILURE() << "not given back: " << key.toStdString();
      continue;
    }
    // An effect with a whole record is brought to canonical form before comparing, while one
    // without it is compared by its plain value.
    const Json local = effect.contains("record") ? wire::canonicalLocal(effect.at("record")) : effect.at("value");
    EXPECT_TRUE(wire::equalCore(*found, local)) << key.toStdString() << "\n"
                                                << found->value.dump() << "\n"
                                                << local.dump();
  }
}

TEST(OwnEchoRoundTrip, EveryEverydayCommandComesBackAsWrittenAndSettlesWithoutReview) {
  WorkspaceWriteOptions options;
  // The registry factory makes the writes run as those of a synced replica, whose registry the
  // echo is later built from.
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  std::map<std::string, int> commandsByType;
  std::int64_t cursor = 0;
  writeEverydayCommands(
      SnapshotScale::tiny, kRounds, options, &registerEveryRecord, [&](const QString& path, int step) {
        WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
          LocalDatabase& database = session.database();
          // Staging the wire operation and settling its echo share one transaction, so the
          // acceptance finds the outbox row that stageOwnEcho has just inserted.
          sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
          const JournalledOperation operation = lastJournalledOperation(database);
          const std::string type = operation.payload.at("type").get<std::string>();
          // The cursor is only raised when the echo is staged below, hence the plus one: the first
          // command is reported as command 1.
          SCOPED_TRACE(::testing::Message() << "command " << cursor + 1 << ", step " << step << " (" << type << ")");
          ++commandsByType[type];
          // Every command is echoed before the next one is written, at consecutive cursors
          // starting from 1.
          const Json entry = stageOwnEcho(database, operation, ++cursor);
          expectUnitsComeBack(database, operation.payload.at("recordEffects"), entry);
          try {
            LedgerV2OwnAcceptance().applyOwnAcceptance(database, entry);
          } catch (const CarveloError& error) {
            // A refused echo is recorded as a failure under the trace above and the run goes on,
            // so one run can report several failing commands.
            ADD_FAILURE() << error.message().toStdString();
          }
          transaction.commit();
        });
      });
  // 67 rounds of fifteen steps make 1005 at most, which leaves room for five steps that give no
  // command.
  EXPECT_GE(cursor, 1000);
  std::string types;
  for (const auto& [type, count] : commandsByType) types += type + " " + std::to_string(count) + "\n";
  // The count of types guards against a run that reaches a thousand commands while leaving some
  // kind of write out. On a mismatch the tally per type is printed.
  EXPECT_EQ(commandsByType.size(), 13u) << types;
}

}  // namespace own_echo_round_trip_test
}  // namespace carvelo::bench
