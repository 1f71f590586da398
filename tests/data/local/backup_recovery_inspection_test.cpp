#include "data/local/backup_recovery_inspection.h"

#include "core/support/errors.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_schema.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace carvelo {
namespace backup_recovery_inspection_test {

// The tables recovery looks at, at schema version 9, with a little content;
// a file of that version is still recovered.
constexpr char kBase[] =
    "CREATE TABLE metadata(key TEXT, value);"
    "CREATE TABLE shop(id TEXT PRIMARY KEY);"
    "CREATE TABLE device(id TEXT PRIMARY KEY, shop_id TEXT REFERENCES shop(id));"
    "CREATE TABLE outbox(id INTEGER PRIMARY KEY, state);"
    "CREATE TABLE wire_outbox(id INTEGER PRIMARY KEY, state);"
    "INSERT INTO shop VALUES('shop-a');"
    "INSERT INTO device VALUES('device-1','shop-a');"
    "INSERT INTO metadata VALUES('shopId','shop-a'),('deviceId','device-1');"
    "INSERT INTO outbox(state) VALUES('pending'),('blocked'),('pending');"
    "INSERT INTO wire_outbox(state) VALUES('accepted');"
    "PRAGMA user_version=9;";

class RecoveryInspectionTest : public ::testing::Test {
 protected:
  QString database(const QString& changes) {
    const QString path = temp_.filePath(QStringLiteral("db-%1.sqlite").arg(++count_));
    auto connection = sqlite::Connection::open(path);
    connection.exec(kBase);
    connection.exec(changes);
    return path;
  }

  QTemporaryDir temp_;
  int count_ = 0;
};

TEST_F(RecoveryInspectionTest, SummarisesTheWorkspace) {
  const RecoverySummary summary = inspectRecoveryDatabase(database({}));
  EXPECT_EQ(summary.schemaVersion, 9);
  EXPECT_EQ(summary.shopId, QStringLiteral("shop-a"));
  EXPECT_EQ(summary.deviceId, QStringLiteral("device-1"));
  const RecoveryStateCounts outbox = {{"blocked", 1}, {"pending", 2}};
  EXPECT_EQ(summary.outboxCounts, outbox);
  const RecoveryStateCounts wire = {{"accepted", 1}};
  EXPECT_EQ(summary.wireOutboxCounts, wire);
  EXPECT_EQ(summary.unsynced(), 3);
}

TEST_F(RecoveryInspectionTest, OlderWorkspaceWithoutWirePartsAndWithoutMetadata) {
  const RecoverySummary summary =
      inspectRecoveryDatabase(database("DROP TABLE wire_outbox; DELETE FROM metadata; PRAGMA user_version=4;"));
  EXPECT_EQ(summary.schemaVersion, 4);
  EXPECT_FALSE(summary.shopId.has_value());
  EXPECT_FALSE(summary.deviceId.has_value());
  EXPECT_TRUE(summary.wireOutboxCounts.empty());
}

TEST_F(RecoveryInspectionTest, MetadataOf512CharactersIsAccepted) {
  const QString value(512, QLatin1Char('x'));
  const RecoverySummary summary = inspectRecoveryDatabase(
      database(QStringLiteral("UPDATE metadata SET value='%1' WHERE key='shopId';").arg(value)));
  EXPECT_EQ(summary.shopId, value);
}

TEST_F(RecoveryInspectionTest, Refusals) {
  struct Case {
    const char* what;
    QString changes;
  };
  const std::vector<Case> cases = {
      {"no device table", "DROP TABLE device;"},
      {"no outbox table", "DROP TABLE outbox;"},
      {"version 5 without wire parts", "DROP TABLE wire_outbox; PRAGMA user_version=5;"},
      {"version 0", "PRAGMA user_version=0;"},
      {"a newer version", QStringLiteral("PRAGMA user_version=%1;").arg(workspace_schema::kCurrentVersion + 1)},
      {"two shop ids", "INSERT INTO metadata VALUES('shopId','shop-b');"},
      {"shop id of 513 characters",
       QStringLiteral("UPDATE metadata SET value='%1' WHERE key='shopId';").arg(QString(513, QLatin1Char('x')))},
      {"device id not text", "UPDATE metadata SET value=7 WHERE key='deviceId';"},
      {"unknown outbox state", "INSERT INTO outbox(state) VALUES('sent');"},
      {"outbox state not text", "INSERT INTO outbox(state) VALUES(1);"},
      {"wire state of the outbox only", "INSERT INTO wire_outbox(state) VALUES('blocked');"},
      {"broken relationship", "INSERT INTO device VALUES('device-2','shop-z');"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(inspectRecoveryDatabase(database(c.changes)), std::exception) << c.what;
  }
}

TEST_F(RecoveryInspectionTest, NotADatabaseIsRefused) {
  const QString path = temp_.filePath(QStringLiteral("text.sqlite"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  EXPECT_THROW(inspectRecoveryDatabase(path), std::exception);
  EXPECT_THROW(inspectRecoveryDatabase(temp_.filePath(QStringLiteral("absent.sqlite"))), std::exception);
}

}  // namespace backup_recovery_inspection_test
}  // namespace carvelo
