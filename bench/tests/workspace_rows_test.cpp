// The rows a workspace stores for a fixed run of everyday commands, compared
// with digests of the rows the workspace wrote before writes became
// incremental: the same commands must keep giving byte-identical records,
// ledger entries and journal payloads.

#include "support/everyday_commands.h"
#include "support/large_snapshot.h"
#include "support/owner_grant.h"

#include "core/records/calendar.h"
#include "data/demo_repository.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_write_transaction.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace carvelo::bench {
namespace workspace_rows_test {

// Shop and actor are fixed because their names can end up in the stored rows, and a change here
// would then change the expected digests.
const LocalWorkspace kShop{QStringLiteral("rows-shop"), QStringLiteral("rows-actor")};

// Every table the write path fills, each in a fixed order; "revision" is
// left out of the metadata as it counts writes, not content. The metadata
// holds the device, shop, zone and sync baseline, and the flag
// "journalWithoutSyncContext" that these writes without a registry set.
const std::pair<const char*, const char*> kDumps[] = {
    {"supplier", "SELECT id,ordinal,body FROM supplier ORDER BY id"},
    {"party", "SELECT id,ordinal,body FROM party ORDER BY id"},
    {"medicine", "SELECT id,ordinal,body FROM medicine ORDER BY id"},
    {"batch", "SELECT id,ordinal,body FROM batch ORDER BY id"},
    {"sale", "SELECT id,ordinal,body FROM sale ORDER BY id"},
    {"purchase", "SELECT id,ordinal,body FROM purchase ORDER BY id"},
    {"sale_line", "SELECT id,ordinal,body FROM sale_line ORDER BY id"},
    {"purchase_line", "SELECT id,ordinal,body FROM purchase_line ORDER BY id"},
    {"receipt", "SELECT id,ordinal,body FROM receipt ORDER BY id"},
    {"expense", "SELECT id,ordinal,body FROM expense ORDER BY id"},
    {"opening_stock", "SELECT id,ordinal,body FROM opening_stock ORDER BY id"},
    {"movement", "SELECT id,ordinal,body FROM movement ORDER BY id"},
    {"payment", "SELECT id,ordinal,body FROM payment ORDER BY id"},
    {"return_record", "SELECT id,ordinal,body FROM return_record ORDER BY id"},
    {"expense_reversal", "SELECT id,ordinal,body FROM expense_reversal ORDER BY id"},
    {"ledger_map", "SELECT kind,key,value FROM ledger_map ORDER BY kind,key"},
    {"party_identity", "SELECT * FROM party_identity ORDER BY id"},
    // The invoice number issued to a sale is noted later, by the sync.
    {"local_operation",
     "SELECT id,fingerprint,type,created_at,actor_id,device_id,payload FROM local_operation ORDER BY id"},
    {"outbox", "SELECT * FROM outbox ORDER BY local_sequence"},
    {"audit", "SELECT * FROM audit ORDER BY sequence"},
    {"metadata", "SELECT key,value FROM metadata WHERE key<>'revision' ORDER BY key"},
    {"device", "SELECT * FROM device ORDER BY id"},
};

// SHA-256 of every row of each table, one line per row.
std::map<std::string, std::string> digests(const QString& path) {
  // The file is opened read-only, so taking the digests cannot alter what they measure.
  auto connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
  std::map<std::string, std::string> result;
  for (const auto& [table, sql] : kDumps) {
    // Each table gets its own hash, so a mismatch names the table that changed. A table without
    // rows still gets an entry, the digest of no input.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto query = connection.prepare(sql);
    while (query.step()) {
      for (int c = 0; c < query.columnCount(); ++c) {
        // A null is hashed as a marker of its own, which keeps it apart from an empty text. Other
        // values are hashed as the text SQLite gives for them.
        hash.addData(query.isNull(c) ? QByteArrayLiteral("<null>") : query.columnText(c).toUtf8());
        // The tab keeps column borders in the hash: without it the values ab and c would count the
        // same as a and bc.
        hash.addData(QByteArrayView("\t"));
      }
      hash.addData(QByteArrayView("\n"));
    }
    // Only the first 16 hex digits, 8 of the 32 bytes, are kept, and the expected values below are
    // cut to the same length.
    result[table] = hash.result().toHex().left(16).toStdString();
  }
  return result;
}

// Stores the seed, runs every step and gives the digests of what is stored.
std::map<std::string, std::string> storedAfterEverydayRun(const SnapshotPtr& seed, std::vector<std::string>& ran) {
  // The folder is deleted when this function returns, so the digests have to be taken before that.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("operational.sqlite"));
  const DateTime day = inventoryDay(seed->referenceDate());
  // All the writes share one moment, 06:00 UTC on the seed's reference day, so no stored time
  // depends on when the test runs.
  const DateTime now = DateTime::utc(day.year(), day.month(), day.day(), 6);
  int serial = 0;
  WorkspaceWriteOptions options;
  options.newId = [&serial] {
    // Ids are numbered instead of random: the first is 00000000-0000-4000-8000-000000000001. The
    // counter is captured by reference, so numbering continues through all the writes, and an
    // additional id drawn anywhere shifts the ones after it.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(++serial, 12, 10, QLatin1Char('0'));
  };
  // This run has no command and comes before the seed is written, so the seed goes into a file
  // already opened as the workspace of kShop.
  WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt, std::nullopt, options);
  {
    // The inner block ends the transaction and then closes this connection before the workspace is
    // opened again below.
    LocalDatabase database = LocalDatabase::open(path);
    sqlite::Transaction transaction(database.connection());
    // The seed is written straight through the mapper rather than as commands, so it adds no
    // operations to the journal by this route.
    SnapshotMapper(database).write(*seed);
    transaction.commit();
  }
  // The grant is set once the seed is stored and authorizes the writes from here on.
  options.authorization = std::make_shared<OwnerGrant>();
  // Running without a command gives the snapshot as the workspace now holds it, and the first step
  // builds on that instead of on the seed object.
  SnapshotPtr snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt, std::nullopt, options);
  int index = 0;
  std::optional<LocalCommand> first;
  for (const EverydayStep& step : everydaySteps()) {
    // The index counts steps that give no command too. If the third of four gives none, ran holds
    // 1, 2 and 4, which shows which one is absent.
    ++index;
    std::optional<LocalCommand> command;
    try {
      // Only the making of the command is guarded: a step that throws is treated like one with
      // nothing to do on this snapshot.
      command = step(*snapshot);
    } catch (const std::exception&) {
      command = std::nullopt;
    }
    if (!command) continue;
    // The write is outside the try block, so a refused command ends the test instead of passing
    // for a skipped step. Its result becomes the snapshot the next step works on.
    snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, command, std::nullopt, options);
    ran.push_back(std::to_string(index));
    // The first command is kept as it was, because the replay below must repeat the same command
    // and not a newly made one.
    if (!first) first = command;
  }
  // A replay of the first command stores nothing.
  if (first) WorkspaceWriteTransaction::execute(path, kShop, now, first, std::nullopt, options);
  return digests(path);
}

TEST(WorkspaceStoredRows, DemoDataKeepsItsRows) {
  std::vector<std::string> ran;
  const auto found = storedAfterEverydayRun(FakeDemoRepository().loadDashboard().result(), ran);
  // Every step has to produce a command on this seed. Otherwise the digests would cover fewer
  // writes, and the message lists the steps that ran.
  EXPECT_EQ(ran.size(), everydaySteps().size()) << ::testing::PrintToString(ran);
  const std::map<std::string, std::string> expected = {
      {"audit", "14a2621b16a826ae"},
      {"batch", "ab73ebd38f8a6d12"},
      {"device", "1e5c077515fdb7d5"},
      {"expense", "d2673368b68f53b8"},
      {"expense_reversal", "118f5c9f4c3e1f72"},
      {"ledger_map", "d972bbc0d1643b5f"},
      {"local_operation", "6a8f6a737ad222d8"},
      {"medicine", "156d376c18ff4dde"},
      {"metadata", "7d64eb21014aed7b"},
      {"movement", "5dc90f07749a8142"},
      {"opening_stock", "5f7a4d7c6cbda6a2"},
      {"outbox", "25dcf272f0c8bbb8"},
      {"party", "6a0e3f2c1370424f"},
      {"party_identity", "0692d9463af16766"},
      {"payment", "7bdd6a59aba4e0d3"},
      {"purchase", "7570a4da1b142518"},
      {"purchase_line", "3017294a499d023c"},
      {"receipt", "536d35763e5259ff"},
      {"return_record", "cd3e139213319176"},
      {"sale", "e981fc0d0461d457"},
      {"sale_line", "8be27b1e35385f21"},
      {"supplier", "055ea6428f3330ea"},
  };
  // Comparing whole maps also catches a table added to or removed from kDumps without its expected
  // digest.
  EXPECT_EQ(found, expected);
}

// The same steps run on a generated shop, so the record tables are checked with different contents
// from the demo data.
TEST(WorkspaceStoredRows, GeneratedShopKeepsItsRows) {
  std::vector<std::string> ran;
  const auto found = storedAfterEverydayRun(largeSnapshot(SnapshotScale::tiny), ran);
  EXPECT_EQ(ran.size(), everydaySteps().size());
  // The audit, device, metadata and outbox digests equal those of the demo data, as these rows
  // come out the same for both seeds. A change in one of them should therefore show up in both
  // tests.
  const std::map<std::string, std::string> expected = {
      {"audit", "14a2621b16a826ae"},
      {"batch", "ca499bf96fc48cf3"},
      {"device", "1e5c077515fdb7d5"},
      {"expense", "20e4876ff3430a4e"},
      {"expense_reversal", "951e016eb787895f"},
      {"ledger_map", "a76859a9f3e91209"},
      {"local_operation", "e412a850c30b4d2a"},
      {"medicine", "bda69ea47dc610ca"},
      {"metadata", "7d64eb21014aed7b"},
      {"movement", "43c9607f167aa61d"},
      {"opening_stock", "6ed31fed250fc421"},
      {"outbox", "25dcf272f0c8bbb8"},
      {"party", "7016f4e0c8aaee07"},
      {"party_identity", "97f0f3121cb05eb3"},
      {"payment", "74992af444a94778"},
      {"purchase", "3365484fa0b58c8b"},
      {"purchase_line", "e5c42929317a6865"},
      {"receipt", "9a199705c8b9c0d2"},
      {"return_record", "aac420e049e38900"},
      {"sale", "b3ef9ae631de6618"},
      {"sale_line", "7387fe1a9b39ef48"},
      {"supplier", "69053273343e12a1"},
  };
  EXPECT_EQ(found, expected);
}

}  // namespace workspace_rows_test
}  // namespace carvelo::bench
