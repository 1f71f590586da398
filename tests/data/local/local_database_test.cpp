/*
 * Exercises the local SQLite store: opening and migrating files, the copy taken before a
 * migration, metadata, JSON records, backup, and the SQL function and collation it registers.
 * Migration tests build an older file by running the schema steps directly, open it through
 * LocalDatabase, then inspect the outcome, often over a plain read-only connection so that looking
 * cannot itself migrate the file. The hook into the copy step is not tied to a database object, so
 * the fixture clears it after each test.
 */
#include "data/local/local_database.h"

#include "core/support/errors.h"
#include "data/local/workspace_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace carvelo;
using carvelo::sqlite::SqliteError;

namespace local_database_test {

// Business rows as an early version stored them; later steps must keep them.
const char* const kSalesData = R"sql(
  INSERT INTO supplier(id,ordinal,body) VALUES('sup-1',0,'{"id":"sup-1","name":"Himal Pharma"}');
  INSERT INTO party(id,ordinal,body) VALUES('cust-1',0,'{"id":"cust-1","kind":"customer"}');
  INSERT INTO medicine(id,ordinal,body)
    VALUES('med-1',0,'{"id":"med-1","name":"Paracetamol","currentSellingPriceMinor":500}');
  INSERT INTO batch(id,ordinal,body) VALUES('batch-1',0,'{"id":"batch-1","medicineId":"med-1",
    "supplierId":"sup-1","batchNumber":"PCM-01","expiresAt":"2027-01-01T00:00:00.000","quantity":10}');
  INSERT INTO sale(id,ordinal,body) VALUES('sale-1',0,'{"id":"sale-1","invoice":"INV-1","customer":"Asha",
    "date":"2026-01-01T00:00:00.000","totalMinor":1000,"paidMinor":500,"discountMinor":0}');
  INSERT INTO payment(id,ordinal,body) VALUES('pay-1',0,'{"id":"pay-1","partyId":"cust-1",
    "invoiceId":"sale-1","kind":"customer","amountMinor":100}');
  INSERT INTO ledger_map VALUES('saleCustomers','sale-1','cust-2');
)sql";

// A file as the program at `version` left it.
void buildAtVersion(const QString& path, int version, const char* dataAfterFirstStep = nullptr,
                    bool foreignKeys = true) {
  // A plain connection is used because LocalDatabase::open would take the file straight to the
  // current version.
  auto connection = sqlite::Connection::open(path);
  // SQLite keeps foreign-key enforcement per connection, so this choice affects only the building
  // of the file, not the later open. Turning it off lets a test leave an orphan row behind.
  connection.exec(foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  for (int step = 1; step <= version; ++step) {
    workspace_schema::runStep(connection, step);
    // The rows go in after step 1, so steps 2 to `version` have to carry them along. With version
    // 1 no further step runs here, and the later open does all of that work.
    if (step == 1 && dataAfterFirstStep != nullptr) connection.exec(dataAfterFirstStep);
  }
  connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Reads the first column of the first row. No row gives -1, which none of the expectations here
// uses, so a missing row cannot pass for a real value.
std::int64_t scalar(sqlite::Connection& connection, const char* sql) {
  auto query = connection.prepare(sql);
  if (!query.step()) return -1;
  return query.columnInt64(0);
}

// The read-only open neither migrates the file nor creates it when it is missing.
std::int64_t versionOf(const QString& path) {
  auto connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
  return scalar(connection, "PRAGMA user_version");
}

using SchemaRows = std::vector<std::tuple<std::string, std::string, std::string>>;

// Sorting makes the result independent of the order in which objects were created. SQLite stores
// no SQL text for the indexes it makes itself, hence the ifnull. Because the CREATE text is
// compared too, a migrated table must match a fresh one in wording, not just in its columns.
SchemaRows schemaOf(sqlite::Connection& connection) {
  auto query = connection.prepare("SELECT type, name, ifnull(sql,'') FROM sqlite_schema ORDER BY type, name");
  SchemaRows rows;
  while (query.step()) rows.emplace_back(query.columnUtf8(0), query.columnUtf8(1), query.columnUtf8(2));
  return rows;
}

// A file that cannot be opened reads as empty, just like a file of no bytes, so a caller that must
// tell them apart needs its own check.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Catches just the named error type; another exception escapes and fails the test. When nothing is
// thrown, the marker text is returned, so a comparison with the expected message fails readably.
template <typename Error>
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

// Each test gets its own directory, which QTemporaryDir removes together with the databases and
// copies in it.
class LocalDatabaseTest : public ::testing::Test {
 protected:
  // Runs after a failed test as well. A hook left behind could hold references to the finished
  // test's local variables.
  void TearDown() override { setPreMigrationCopyHookForTesting({}); }

  QString path(const QString& name = QStringLiteral("operational.sqlite")) const { return dir_.filePath(name); }
  // The name carries the version being migrated to, not the one being left: files starting at
  // version 2 and at version 5 both get a copy named after kSchemaVersion.
  QString copyPath() const { return path() + QStringLiteral(".before-v%1.sqlite").arg(LocalDatabase::kSchemaVersion); }
  QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir dir_;
};

TEST_F(LocalDatabaseTest, OpensANewFileWithItsConnectionOptions) {
  LocalDatabase db = LocalDatabase::open(path());
  auto& connection = db.connection();
  EXPECT_EQ(scalar(connection, "PRAGMA user_version"), LocalDatabase::kSchemaVersion);
  // The timeout is in milliseconds, so a blocked connection waits up to ten seconds for a lock.
  EXPECT_EQ(scalar(connection, "PRAGMA busy_timeout"), 10000);
  EXPECT_EQ(scalar(connection, "PRAGMA foreign_keys"), 1);
  // In SQLite 2 means FULL.
  EXPECT_EQ(scalar(connection, "PRAGMA synchronous"), 2);
  // The journal mode comes back as text, so the integer helper cannot read it.
  auto mode = connection.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.columnText(0), QStringLiteral("wal"));
  EXPECT_EQ(scalar(connection, "SELECT count(*) FROM sync_checkpoint WHERE id=1 AND cursor=0"), 1);
  EXPECT_EQ(db.metadata(QStringLiteral("syncBaseline")), QStringLiteral("empty-v2"));
  // A new file holds nothing worth preserving, so no copy is made before its schema is built.
  EXPECT_FALSE(QFile::exists(copyPath()));
  db.close();
  EXPECT_FALSE(db.isOpen());
}

TEST_F(LocalDatabaseTest, SeveralConnectionsShareOneFile) {
  LocalDatabase writer = LocalDatabase::open(path());
  LocalDatabase reader = LocalDatabase::open(path());
  // A reader inside its own transaction does not keep a writer or an open
  // (which takes the write lock for its migration) waiting.
  sqlite::Transaction read(reader.connection());
  // The first read fixes the snapshot of the transaction. That is why the same read still finds no
  // shopId after the writer has stored shop-a, and finds it once the transaction has ended.
  EXPECT_EQ(reader.metadata(QStringLiteral("shopId")), std::nullopt);
  LocalDatabase third = LocalDatabase::open(path());
  writer.setMetadata(QStringLiteral("shopId"), QStringLiteral("shop-a"));
  EXPECT_EQ(reader.metadata(QStringLiteral("shopId")), std::nullopt);
  read.commit();
  EXPECT_EQ(reader.metadata(QStringLiteral("shopId")), QStringLiteral("shop-a"));
  EXPECT_EQ(third.metadata(QStringLiteral("shopId")), QStringLiteral("shop-a"));
}

TEST_F(LocalDatabaseTest, OpenFailureReachesTheCaller) {
  try {
    // SQLite creates a missing file but not a missing directory, so this open has to fail.
    LocalDatabase::open(dir_.filePath(QStringLiteral("missing/operational.sqlite")));
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_CANTOPEN);
  }
}

// The parameter is the schema version at which the file starts.
class LocalDatabaseMigrationTest : public LocalDatabaseTest, public ::testing::WithParamInterface<int> {};

TEST_P(LocalDatabaseMigrationTest, MigratesAnOlderFileAfterCopyingIt) {
  const int version = GetParam();
  buildAtVersion(path(), version, kSalesData);
  const QByteArray before = readAll(path());
  ASSERT_FALSE(before.isEmpty());

  {
    // The inner scope closes both databases before the copy and the directory listing are
    // examined, so that their write-ahead files do not disturb the checks.
    LocalDatabase db = LocalDatabase::open(path());
    LocalDatabase fresh = LocalDatabase::open(path(QStringLiteral("fresh.sqlite")));
    EXPECT_EQ(scalar(db.connection(), "PRAGMA user_version"), LocalDatabase::kSchemaVersion);
    // A file migrated from any older version must end with the same schema as one created today.
    EXPECT_EQ(schemaOf(db.connection()), schemaOf(fresh.connection()));
    // Business rows survive every step, the rebuilt payment table included.
    const auto payments = db.records(QStringLiteral("payment"));
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0]["partyId"], "cust-1");
    EXPECT_EQ(db.records(QStringLiteral("sale")).size(), 1u);
    // A file that held business data gets no empty sync baseline.
    EXPECT_EQ(db.metadata(QStringLiteral("syncBaseline")), std::nullopt);
    // Party kinds: records, suppliers, sale customers, then payment parties.
    auto identities = db.connection().prepare(
        "SELECT group_concat(id || '=' || kind, ',') FROM (SELECT * FROM party_identity ORDER BY id)");
    ASSERT_TRUE(identities.step());
    // Each identity has its own source: cust-1 is a party record, sup-1 a supplier, and cust-2
    // appears only in the ledger_map row that names the customer of sale-1.
    EXPECT_EQ(identities.columnText(0), QStringLiteral("cust-1=customer,cust-2=customer,sup-1=supplier"));
  }

  // The copy is the file exactly as it was before, under its final name only.
  ASSERT_TRUE(QFile::exists(copyPath()));
  // The old version number in the copy shows that it was taken before the steps ran.
  EXPECT_EQ(versionOf(copyPath()), version);
  {
    auto copy = sqlite::Connection::open(copyPath(), sqlite::Connection::kReadOnly);
    EXPECT_EQ(scalar(copy, "SELECT count(*) FROM sale"), 1);
  }
  EXPECT_FALSE(files().contains(QFileInfo(copyPath()).fileName() + QStringLiteral(".tmp")));

  // Opening again changes nothing and copies nothing.
  const QByteArray copyBytes = readAll(copyPath());
  // Comparing the listing as well as the bytes also catches a second copy made under another name.
  const QStringList filesBefore = files();
  LocalDatabase::open(path()).close();
  EXPECT_EQ(readAll(copyPath()), copyBytes);
  EXPECT_EQ(files(), filesBefore);
  EXPECT_EQ(versionOf(path()), LocalDatabase::kSchemaVersion);
}

// Range leaves out its end, so the runs go from 1 to kSchemaVersion - 1; with a current version of
// 10 that would be 1 to 9. A new schema step is covered without editing this line.
INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, LocalDatabaseMigrationTest,
                         ::testing::Range(1, LocalDatabase::kSchemaVersion));

// Sales journalled for the service before their numbers were noted on the
// journal: each accepted one whose record came back takes its number; a
// rejected one made under the same reference does not.
TEST_F(LocalDatabaseTest, AnOlderFileNotesTheNumbersIssuedToItsAcceptedSales) {
  // The rows are inserted after step 1 and pass through steps 2 to 9 before open() takes the file
  // further.
  buildAtVersion(path(), 9, R"sql(
    INSERT INTO shop VALUES('shop-1','Asia/Kathmandu','shop-1');
    INSERT INTO device VALUES('device-1','shop-1','actor-1','2026-01-01T00:00:00.000Z');
    INSERT INTO sale(id,ordinal,body) VALUES('sale-1',0,'{"id":"sale-1","invoice":"PROVISIONAL-SALE-a",
      "customer":"Asha","date":"2026-01-01T00:00:00.000","totalMinor":1000,"paidMinor":1000,"discountMinor":0,
      "invoiceNumber":"INV-2026/27-000003","invoiceSerial":3,"fiscalYear":"2026/27"}');
    INSERT INTO local_operation VALUES
      ('device-1:rejected','f1','sale.confirm','2026-01-01T00:00:00.000Z','actor-1','device-1',
       '{"projectionAuthority":"server","payload":{"invoice":"PROVISIONAL-SALE-a"}}'),
      ('device-1:confirmed','f2','sale.confirm','2026-01-01T00:01:00.000Z','actor-1','device-1',
       '{"projectionAuthority":"server","payload":{"invoice":"PROVISIONAL-SALE-a"}}'),
      ('device-1:unanswered','f3','sale.confirm','2026-01-01T00:02:00.000Z','actor-1','device-1',
       '{"projectionAuthority":"server","payload":{"invoice":"PROVISIONAL-SALE-b"}}');
    INSERT INTO outbox(operation_id,shop_id,device_id,state) VALUES
      ('device-1:rejected','shop-1','device-1','conflict'),('device-1:confirmed','shop-1','device-1','accepted'),
      ('device-1:unanswered','shop-1','device-1','accepted');
  )sql");
  LocalDatabase db = LocalDatabase::open(path());
  auto noted = db.connection().prepare("SELECT id, ifnull(issued_reference,'-') FROM local_operation ORDER BY id");
  QStringList rows;
  while (noted.step()) rows.append(noted.columnText(0) + QLatin1Char(' ') + noted.columnText(1));
  // The rejected and the confirmed operation both name PROVISIONAL-SALE-a, the reference on
  // sale-1, so only the outbox state tells them apart: accepted takes the number, conflict does
  // not. The unanswered one is accepted too, but no sale carries PROVISIONAL-SALE-b, so it stays
  // without a number.
  EXPECT_EQ(rows,
            (QStringList{"device-1:confirmed INV-2026/27-000003", "device-1:rejected -", "device-1:unanswered -"}));
}

TEST_F(LocalDatabaseTest, AnEmptyOlderFileGetsTheEmptySyncBaseline) {
  // Without data the file has tables but no business rows, and the migration then gives it the
  // same baseline as a new file. The sales data used in the other migration tests rules this out.
  buildAtVersion(path(), 5);
  LocalDatabase db = LocalDatabase::open(path());
  EXPECT_EQ(db.metadata(QStringLiteral("syncBaseline")), QStringLiteral("empty-v2"));
}

TEST_F(LocalDatabaseTest, AnExistingCopyIsLeftUntouched) {
  buildAtVersion(path(), 3, kSalesData);
  {
    QFile copy(copyPath());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // These bytes are not a database, so finding them unchanged shows that an existing copy is
    // kept whatever it contains, while the migration still goes ahead.
    copy.write("earlier attempt");
  }
  LocalDatabase::open(path()).close();
  EXPECT_EQ(readAll(copyPath()), QByteArray("earlier attempt"));
  EXPECT_EQ(versionOf(path()), LocalDatabase::kSchemaVersion);
}

TEST_F(LocalDatabaseTest, TheCopyTakesItsNameOnlyWhenComplete) {
  buildAtVersion(path(), 4, kSalesData);
  int calls = 0;
  // The hook is called when the temporary file is already a readable database at the old version
  // but the final name does not exist yet. Both names lie in one directory, so giving the copy its
  // final name needs no move between file systems.
  setPreMigrationCopyHookForTesting([&](const QString& temporaryPath) {
    ++calls;
    EXPECT_EQ(QFileInfo(temporaryPath).absolutePath(), QFileInfo(copyPath()).absolutePath());
    EXPECT_FALSE(QFile::exists(copyPath()));
    EXPECT_EQ(versionOf(temporaryPath), 4);
  });
  LocalDatabase::open(path()).close();
  // Without this count the test would pass even if the hook, and the checks inside it, never ran.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(versionOf(copyPath()), 4);
}

TEST_F(LocalDatabaseTest, AFailedCopyLeavesNoFileAndNoMigration) {
  buildAtVersion(path(), 3, kSalesData);
  // Throwing from the hook imitates a failure between writing the copy and naming it.
  setPreMigrationCopyHookForTesting([](const QString&) { throw StateError(QStringLiteral("Disk is full.")); });
  EXPECT_EQ(failureOf<StateError>([&] { LocalDatabase::open(path()); }), QStringLiteral("Disk is full."));
  // The searched text is part of both the final and the temporary name, so this finds a leftover
  // of either kind.
  for (const QString& name : files()) EXPECT_FALSE(name.contains(QStringLiteral(".before-v"))) << name.toStdString();
  // The migration must not start without its copy, so the file is still at version 3.
  EXPECT_EQ(versionOf(path()), 3);

  // The next open tries again.
  setPreMigrationCopyHookForTesting({});
  LocalDatabase::open(path()).close();
  EXPECT_EQ(versionOf(copyPath()), 3);
  EXPECT_EQ(versionOf(path()), LocalDatabase::kSchemaVersion);
}

TEST_F(LocalDatabaseTest, ALeftoverTemporaryCopyIsReplaced) {
  buildAtVersion(path(), 2, kSalesData);
  {
    QFile leftover(copyPath() + QStringLiteral(".tmp"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("half");
  }
  LocalDatabase::open(path()).close();
  // The leftover was four bytes of text, so a readable version 2 means the copy was written
  // afresh.
  EXPECT_EQ(versionOf(copyPath()), 2);
  EXPECT_FALSE(QFile::exists(copyPath() + QStringLiteral(".tmp")));
}

TEST_F(LocalDatabaseTest, ANewerFileIsRefusedAndLeftAlone) {
  LocalDatabase::open(path()).close();
  {
    auto connection = sqlite::Connection::open(path());
    // A version one above the current one, with a table this program does not know, plays a file
    // written by a later program.
    connection.exec(QStringLiteral("PRAGMA user_version = %1; CREATE TABLE future(id TEXT) STRICT")
                        .arg(LocalDatabase::kSchemaVersion + 1));
  }
  EXPECT_EQ(failureOf<StateError>([&] { LocalDatabase::open(path()); }),
            QStringLiteral("Incompatible database schema."));
  // The refusal comes before anything is written: the version stays and no copy appears.
  EXPECT_EQ(versionOf(path()), LocalDatabase::kSchemaVersion + 1);
  EXPECT_FALSE(QFile::exists(copyPath()));
}

TEST_F(LocalDatabaseTest, AForeignKeyViolationRollsTheMigrationBack) {
  // The batch names a medicine that has no row. Enforcement is off while the file is built so that
  // this orphan can be stored and is left for the migration's own check to find.
  buildAtVersion(path(), 5, R"sql(INSERT INTO batch(id,body) VALUES('batch-1','{"medicineId":"med-gone",
      "batchNumber":"X","expiresAt":"2027-01-01","quantity":1}'))sql",
                 /*foreignKeys=*/false);
  EXPECT_EQ(failureOf<StateError>([&] { LocalDatabase::open(path()); }),
            QStringLiteral("Foreign-key validation failed; migration rolled back."));
  EXPECT_EQ(versionOf(path()), 5);
  auto connection = sqlite::Connection::open(path(), sqlite::Connection::kReadOnly);
  // Schema changes in SQLite are transactional, so the rollback also removes tables that the steps
  // had already created.
  EXPECT_EQ(scalar(connection, "SELECT count(*) FROM sqlite_schema WHERE name='sync_entity'"), 0);
  // The copy made before the failure stays for the next attempt.
  EXPECT_EQ(versionOf(copyPath()), 5);
}

TEST_F(LocalDatabaseTest, AnInMemoryDatabaseIsMigrated) {
  // Every open of this name gives a separate, empty database, so tests using it share nothing and
  // leave no file.
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  EXPECT_EQ(scalar(db.connection(), "PRAGMA user_version"), LocalDatabase::kSchemaVersion);
  // A schema step that adds or drops a table has to change this number as well.
  EXPECT_EQ(scalar(db.connection(), "SELECT count(*) FROM sqlite_schema WHERE type='table'"), 34);
}

TEST_F(LocalDatabaseTest, MetadataIsReadAndOverwritten) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  EXPECT_EQ(db.metadata(QStringLiteral("shopId")), std::nullopt);
  db.setMetadata(QStringLiteral("shopId"), QStringLiteral("shop-a"));
  db.setMetadata(QStringLiteral("shopId"), QStringLiteral("shop-b"));
  EXPECT_EQ(db.metadata(QStringLiteral("shopId")), QStringLiteral("shop-b"));
  db.setMetadata(QStringLiteral("lastSuccessfulSync"), QString());
  // An empty value still counts as present: the result is an empty string, not nullopt as for a
  // key that was never set.
  EXPECT_EQ(db.metadata(QStringLiteral("lastSuccessfulSync")), QString());
}

TEST_F(LocalDatabaseTest, RecordsComeByOrdinalThenId) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  const QString table = QStringLiteral("supplier");
  db.put(table, QStringLiteral("b"), Json{{"id", "b"}}, 1);
  db.put(table, QStringLiteral("a"), Json{{"id", "a"}}, 1);
  db.put(table, QStringLiteral("c"), Json{{"id", "c"}}, 0);
  std::vector<std::string> ids;
  for (const Json& record : db.records(table)) ids.push_back(record["id"]);
  // The ordinals are 1 for b, 1 for a and 0 for c. So c leads, and the tie is settled by id,
  // putting a before b although b was stored first.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(db.records(QStringLiteral("expense")).empty());
}

TEST_F(LocalDatabaseTest, OnlyRecordTablesAreNamed) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  // The names must match exactly: "Supplier" fails on its capital letter, and the last one fails
  // although it begins with a valid name.
  for (const QString& table : {QStringLiteral("stock"), QStringLiteral("metadata"), QStringLiteral("Supplier"),
                               QStringLiteral("supplier; DROP TABLE sale")}) {
    EXPECT_EQ(failureOf<ArgumentError>([&] { db.records(table); }), QStringLiteral("Unknown record table."));
    EXPECT_EQ(failureOf<ArgumentError>([&] { db.put(table, QStringLiteral("x"), Json::object(), 0); }),
              QStringLiteral("Unknown record table."));
  }
  // Adding a record table means raising this count.
  EXPECT_EQ(LocalDatabase::recordTables().size(), 15u);
  for (const char* table : LocalDatabase::recordTables()) {
    EXPECT_TRUE(LocalDatabase::isRecordTable(QString::fromLatin1(table)));
  }
}

TEST_F(LocalDatabaseTest, ABodyThatIsNoObjectFailsTheRead) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  // The row is inserted directly because put is not what is tested here. An array is valid JSON,
  // so the table accepts it and the reader has to reject it.
  db.connection().exec("INSERT INTO supplier(id,ordinal,body) VALUES('s',0,'[1,2]')");
  EXPECT_THROW(db.records(QStringLiteral("supplier")), TypeError);
}

TEST_F(LocalDatabaseTest, ABodyNestedTooDeepFailsTheReadWithItsReason) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  // Deeper still, the table's own json_valid check refuses to store it.
  const std::string deep = "{\"id\":" + std::string(100, '[') + std::string(100, ']') + "}";
  // One object around 100 arrays makes 101 levels, above the reader's limit of 64 but still
  // accepted by the table.
  db.connection().prepare("INSERT INTO supplier(id,ordinal,body) VALUES('s',0,?)").bindUtf8(1, deep).run();
  EXPECT_EQ(failureOf<FormatError>([&] { db.records(QStringLiteral("supplier")); }),
            QStringLiteral("JSON nests deeper than 64 levels."));
  // A writer takes such a body for a different one and replaces it.
  db.put(QStringLiteral("supplier"), QStringLiteral("s"), Json{{"id", "s"}}, 0);
  EXPECT_EQ(db.records(QStringLiteral("supplier")).front().dump(), R"({"id":"s"})");
}

TEST_F(LocalDatabaseTest, PutWritesOnlyRealChanges) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  const QString table = QStringLiteral("medicine");
  const QString id = QStringLiteral("med-1");
  // SQLite counts the rows inserted, updated or deleted over the life of the connection, including
  // those changed by triggers. An equal count therefore proves that nothing was written, which
  // comparing the stored body alone could not show.
  auto changes = [&] { return sqlite3_total_changes64(db.connection().handle()); };
  // Returns the body as raw text, so member order and number format stay visible to the
  // comparison.
  auto stored = [&] {
    auto query = db.connection().prepare("SELECT ordinal, body FROM medicine WHERE id='med-1'");
    query.step();
    return std::make_pair(query.columnInt64(0), query.columnText(1));
  };

  db.put(table, id, Json{{"id", "med-1"}, {"name", "Paracetamol"}, {"currentSellingPriceMinor", 500}}, 5);
  EXPECT_EQ(stored(),
            std::make_pair(std::int64_t{5},
                           QStringLiteral(R"({"id":"med-1","name":"Paracetamol","currentSellingPriceMinor":500})")));

  // Same members in another order: nothing is written, the ordinal stays.
  const auto before = changes();
  // Both the new member order and the new ordinal 9 are ignored, since the content is the same.
  db.put(table, id, Json{{"currentSellingPriceMinor", 500}, {"name", "Paracetamol"}, {"id", "med-1"}}, 9);
  EXPECT_EQ(changes(), before);
  EXPECT_EQ(stored().second, QStringLiteral(R"({"id":"med-1","name":"Paracetamol","currentSellingPriceMinor":500})"));

  // A real change replaces the body but keeps the first ordinal.
  db.put(table, id, Json{{"id", "med-1"}, {"name", "Paracetamol"}, {"currentSellingPriceMinor", 600}}, 9);
  EXPECT_EQ(stored(),
            std::make_pair(std::int64_t{5},
                           QStringLiteral(R"({"id":"med-1","name":"Paracetamol","currentSellingPriceMinor":600})")));

  // An integer and a real of the same value differ.
  db.put(table, id, Json{{"id", "med-1"}, {"name", "Paracetamol"}, {"currentSellingPriceMinor", 600.0}}, 5);
  // A comparison by numeric value would treat 600 and 600.0 as equal and skip the write, so the
  // stored text shows that the number's type counts.
  EXPECT_EQ(stored().second, QStringLiteral(R"({"id":"med-1","name":"Paracetamol","currentSellingPriceMinor":600.0})"));
}

TEST_F(LocalDatabaseTest, PutOfUnchangedPostedRecordsPassesTheTriggers) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  // The payment below names sale-1 and cust-1, so both are put in place first.
  db.connection().exec(R"sql(INSERT INTO shop VALUES('s','Asia/Kathmandu','s');
    INSERT INTO sale(id,ordinal,body) VALUES('sale-1',0,'{"id":"sale-1","invoice":"INV-1","customer":"Asha",
      "date":"2026-01-01T00:00:00.000","totalMinor":1000,"paidMinor":500,"discountMinor":0}');
    INSERT INTO party_identity VALUES('cust-1','customer'))sql");
  const Json payment = {
      {"id", "pay-1"}, {"partyId", "cust-1"}, {"invoiceId", "sale-1"}, {"kind", "customer"}, {"amountMinor", 100}};
  db.put(QStringLiteral("payment"), QStringLiteral("pay-1"), payment, 0);
  // This repeat passes only because put skips an unchanged record; an update would meet the
  // trigger that refuses changes to payments.
  db.put(QStringLiteral("payment"), QStringLiteral("pay-1"), payment, 0);
  Json changed = payment;
  // A changed amount is a real write, so it reaches the trigger, whose message comes back as the
  // error.
  changed["amountMinor"] = 200;
  try {
    db.put(QStringLiteral("payment"), QStringLiteral("pay-1"), changed, 0);
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Payments are immutable"));
  }
}

TEST(LocalDatabaseSameJsonTest, ComparesByContent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Some pairs aim at likely shortcuts. 18446744073709551615 has the same 64 bits as -1, so a cast
  // to a signed integer would call them equal. Members b and c are both null in objects of equal
  // size, so a lookup that reads a missing member as null would miss the difference.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":1,"b":null})", R"({"a":1,"c":null})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"([1,2])", R"([1,2,3])", false},
      {R"(5)", R"(5.0)", false},
      {R"(5.0)", R"(5.00)", true},
      {R"(-5)", R"(-5)", true},
      {R"(5)", R"(-5)", false},
      {R"(18446744073709551615)", R"(-1)", false},
      {R"(9007199254740993)", R"(9007199254740993)", true},
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})", true},
      {R"({})", R"([])", false},
      {R"("1")", R"(1)", false},
      {R"(true)", R"(1)", false},
      {R"(null)", R"(null)", true},
      {R"("Nepal")", R"("Nepal")", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalDatabase::sameJson(Json::parse(c.a), Json::parse(c.b)), c.same) << c.a << " vs " << c.b;
    // The swapped call catches a comparison that walks the members of one side and overlooks
    // extras on the other.
    EXPECT_EQ(LocalDatabase::sameJson(Json::parse(c.b), Json::parse(c.a)), c.same) << c.b << " vs " << c.a;
  }
}

TEST_F(LocalDatabaseTest, BackupCopiesTheWholeDatabaseIntoANewFile) {
  LocalDatabase db = LocalDatabase::open(path());
  db.setMetadata(QStringLiteral("shopId"), QStringLiteral("shop-a"));
  db.put(QStringLiteral("supplier"), QStringLiteral("sup-1"), Json{{"id", "sup-1"}, {"name", "Himal"}}, 0);
  db.put(QStringLiteral("medicine"), QStringLiteral("med-1"),
         Json{{"id", "med-1"}, {"name", "Paracetamol"}, {"currentSellingPriceMinor", 500}}, 0);
  const QString destination = path(QStringLiteral("copy.sqlite"));
  db.backup(destination);
  {
    LocalDatabase copy = LocalDatabase::open(destination);
    EXPECT_EQ(copy.metadata(QStringLiteral("shopId")), QStringLiteral("shop-a"));
    EXPECT_EQ(copy.records(QStringLiteral("supplier")).size(), 1u);
    // The price was given only inside the JSON body, as currentSellingPriceMinor; reading 500 from
    // the column shows that the copy holds the derived value too.
    EXPECT_EQ(scalar(copy.connection(), "SELECT selling_minor FROM medicine"), 500);
  }
  EXPECT_EQ(versionOf(destination), LocalDatabase::kSchemaVersion);

  const QString existing = path(QStringLiteral("existing.sqlite"));
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
  }
  // An existing destination is refused whatever it contains, and its bytes stay as they were.
  EXPECT_EQ(failureOf<StateError>([&] { db.backup(existing); }), QStringLiteral("Backup destination already exists."));
  EXPECT_EQ(readAll(existing), QByteArray("mine"));
}

TEST_F(LocalDatabaseTest, SearchKeyFunctionAndCollationAreRegistered) {
  LocalDatabase db = LocalDatabase::open(QStringLiteral(":memory:"));
  auto key = db.connection().prepare("SELECT inventory_key(?)");
  // The outer spaces go, the run of tab, no-break space and space becomes one space, as does the
  // double space before 500, and capitals become lower case.
  key.bind(1, QStringLiteral("  Para\t\u00A0 CETAMOL  500 "));
  ASSERT_TRUE(key.step());
  EXPECT_EQ(key.columnText(0), QStringLiteral("para cetamol 500"));
  // NULL and a number are refused instead of being converted to text.
  for (const char* sql : {"SELECT inventory_key(NULL)", "SELECT inventory_key(5)"}) {
    EXPECT_EQ(failureOf<SqliteError>([&] { db.connection().prepare(sql).step(); }),
              QStringLiteral("inventory_key expects a text."))
        << sql;
  }

  // UTF-16 code-unit order puts a character above U+FFFF (a surrogate pair)
  // before U+FFFD, unlike UTF-8 byte order.
  auto order = db.connection().prepare(
      "SELECT group_concat(t, '|') FROM (SELECT column1 AS t FROM (VALUES(?),(?),(?),(?)) "
      "ORDER BY t COLLATE inventory_text)");
  order.bind(1, QStringLiteral("\uFFFD")).bind(2, QStringLiteral("\U0001F600")).bind(3, QStringLiteral("b"));
  order.bind(4, QStringLiteral("B"));
  ASSERT_TRUE(order.step());
  // U+1F600 begins with the unit D83D, which is below FFFD, while its first UTF-8 byte F0 is above
  // EF. Case counts as well: B is 42 and b is 62 in hexadecimal, so B comes first.
  EXPECT_EQ(order.columnText(0), QStringLiteral("B|b|\U0001F600|\uFFFD"));
}

}  // namespace local_database_test
