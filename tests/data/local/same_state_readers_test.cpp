#include "data/local/same_state_readers.h"

#include "core/codec/demo_snapshot_codec.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/local/workspace_write_transaction.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;

namespace same_state_readers_test {

class SameStateReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    seedPharmacy(path());
  }
  void TearDown() override {
    setSameStateReaderHookForTesting({});
    WorkspaceSnapshotCache::instance().clear();
  }

  QString path() const { return dir.filePath("operational.sqlite"); }
  QString later() const { return dir.filePath("later.sqlite"); }

  SnapshotPtr read(const QString& file) {
    return WorkspaceWriteTransaction::execute(file, shopA(), workspaceNow(), std::nullopt);
  }
  SnapshotPtr sell(const QString& file, std::int64_t quantity, const QString& key) {
    WorkspaceWriteOptions options;
    options.authorization = std::make_shared<GrantDouble>("owner");
    return WorkspaceWriteTransaction::execute(file, shopA(), workspaceNow(), LocalCommand(saleOf(quantity, key)),
                                              std::nullopt, options);
  }

  QTemporaryDir dir;
};

// The rows of one record table as a file stores them.
QString rowsOf(const QString& file, const char* table) {
  auto connection = sqlite::Connection::open(file, sqlite::Connection::kReadOnly);
  auto rows = connection.prepare(QStringLiteral("SELECT id,body FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
  QString text;
  while (rows.step()) text += rows.columnText(0) + QLatin1Char('=') + rows.columnText(1) + QLatin1Char('\n');
  return text;
}

// Commits, on a plain connection of its own, every record row of `source`
// that `file` lacks or holds otherwise: the sale made there, with its line,
// movement, receipt and the batch it sold from. Notes when it first finds
// the write lock taken, so that a caller can wait for either.
class LaterStateWriter {
 public:
  LaterStateWriter(QString file, QString source) : file_(std::move(file)), source_(std::move(source)) {}

  void commit() {
    auto connection = sqlite::Connection::open(file_);
    sqlite3_busy_handler(connection.handle(), &LaterStateWriter::busy, this);
    connection.exec(QStringLiteral("ATTACH '%1' AS later").arg(source_));
    connection.exec("BEGIN IMMEDIATE");
    for (const char* table : LocalDatabase::recordTables()) {
      const QString name = QLatin1String(table);
      connection.exec(QStringLiteral("INSERT INTO main.%1(id,ordinal,body) SELECT id,ordinal,body FROM later.%1 "
                                     "WHERE id NOT IN (SELECT id FROM main.%1) ORDER BY rowid")
                          .arg(name));
      connection.exec(QStringLiteral("UPDATE main.%1 SET body=(SELECT body FROM later.%1 AS l WHERE l.id=main.%1.id) "
                                     "WHERE body<>(SELECT body FROM later.%1 AS l WHERE l.id=main.%1.id)")
                          .arg(name));
    }
    connection.exec(
        "INSERT OR IGNORE INTO main.ledger_map(kind,key,value) SELECT kind,key,value FROM later.ledger_map");
    connection.exec("COMMIT");
    connection.exec("DETACH later");
    note(committed_);
  }

  // Until the write lock was found taken, or the commit is done.
  void awaitBlockedOrCommitted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return blocked_ || committed_; });
  }
  bool blocked() {
    std::lock_guard lock(mutex_);
    return blocked_;
  }

 private:
  static int busy(void* self, int) {
    auto* writer = static_cast<LaterStateWriter*>(self);
    writer->note(writer->blocked_);
    std::this_thread::yield();
    return 1;  // try again until the lock is free
  }
  void note(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  QString file_;
  QString source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocked_ = false;
  bool committed_ = false;
};

TEST_F(SameStateReadersTest, ACommitTriedWhileTheReadersStartComesAfterTheWholeRead) {
  // The later state: a sale of three, made in a copy of the file.
  sqlite::Connection::open(path(), sqlite::Connection::kReadOnly).copyTo(later());
  sell(later(), 3, QStringLiteral("later"));
  ASSERT_NE(rowsOf(later(), "movement"), rowsOf(path(), "movement"));
  WorkspaceSnapshotCache::instance().clear();

  // After the first reader starts, another connection commits the sale: were
  // the lock not held, the readers started after it would see its lines and
  // movement while the first sees the batch before it.
  LaterStateWriter writer(path(), later());
  std::thread writing;
  int started = 0;
  setSameStateReaderHookForTesting([&] {
    if (++started != 1) return;
    writing = std::thread([&] { writer.commit(); });
    writer.awaitBlockedOrCommitted();
  });
  SnapshotPtr loaded;
  try {
    loaded = read(path());
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the read saw a split state: " << error.what();
  }
  setSameStateReaderHookForTesting({});
  ASSERT_TRUE(writing.joinable());
  writing.join();
  ASSERT_TRUE(loaded);

  EXPECT_TRUE(writer.blocked());
  EXPECT_GE(started, 2);
  EXPECT_TRUE(loaded->sales().isEmpty());
  EXPECT_TRUE(loaded->stockMovements().isEmpty());
  EXPECT_EQ(loaded->batches().first().quantity, 10);
  // The sale is in the file now, and the next read sees all of it.
  const SnapshotPtr next = read(path());
  EXPECT_EQ(next->sales().size(), 1);
  EXPECT_EQ(next->batches().first().quantity, 7);
  EXPECT_EQ(DemoSnapshotCodec::toJson(*next), DemoSnapshotCodec::toJson(*read(later())));
}

TEST_F(SameStateReadersTest, ReadsOnSeveralConnectionsGiveTheRecordsOfOne) {
  for (int sale = 1; sale <= 3; ++sale) sell(path(), sale, QStringLiteral("k%1").arg(sale));
  WorkspaceSnapshotCache::instance().clear();
  LocalDatabase database = LocalDatabase::open(path());
  database.connection().exec("BEGIN IMMEDIATE");
  const DateTime day = WorkspaceWriteTransaction::shopDay(workspaceNow());
  const SnapshotPtr one = SnapshotMapper(database).read(day);
  EXPECT_EQ(one->saleLines().size(), 3);
  EXPECT_EQ(one->stockMovements().size(), 3);
  const Json alone = DemoSnapshotCodec::toJson(*one);
  for (const std::size_t beside : {1, 2, 3}) {
    SCOPED_TRACE(beside);
    std::vector<sqlite::Connection> readers = openSameStateReaders(database.connection(), beside);
    std::vector<sqlite::Connection*> pointers;
    for (sqlite::Connection& reader : readers) pointers.push_back(&reader);
    EXPECT_EQ(DemoSnapshotCodec::toJson(*SnapshotMapper(database).read(day, {}, pointers)), alone);
  }
  database.connection().exec("ROLLBACK");
}

TEST_F(SameStateReadersTest, AReaderThatCannotBeOpenedLeavesTheReadToOneConnectionAndFreesTheLock) {
  sell(path(), 2, QStringLiteral("k1"));
  WorkspaceSnapshotCache::instance().clear();
  setSameStateReaderHookForTesting(
      [] { throw sqlite::SqliteError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file")); });
  const SnapshotPtr loaded = read(path());
  setSameStateReaderHookForTesting({});
  EXPECT_EQ(loaded->sales().size(), 1);
  EXPECT_EQ(loaded->batches().first().quantity, 8);
  auto writer = sqlite::Connection::open(path());
  writer.exec("BEGIN IMMEDIATE");
  writer.exec("ROLLBACK");
}

TEST_F(SameStateReadersTest, TheGateHoldsOffWritersUntilReleasedAndNeverWaitsForOne) {
  auto connection = sqlite::Connection::open(path());
  const auto writerGetsTheLock = [this] {
    auto writer = sqlite::Connection::open(path());
    try {
      writer.exec("BEGIN IMMEDIATE");
      writer.exec("ROLLBACK");
      return true;
    } catch (const sqlite::SqliteError& error) {
      EXPECT_EQ(error.primaryCode(), SQLITE_BUSY);
      return false;
    }
  };
  {
    std::optional<WriteLockGate> gate = WriteLockGate::tryTake(connection);
    ASSERT_TRUE(gate.has_value());
    EXPECT_FALSE(writerGetsTheLock());
    // A second gate finds the lock taken and does not wait for it.
    EXPECT_FALSE(WriteLockGate::tryTake(connection).has_value());
  }
  EXPECT_TRUE(writerGetsTheLock());
  // Nothing was written.
  EXPECT_EQ(Inspector(path()).text("PRAGMA quick_check"), QStringLiteral("ok"));
}

}  // namespace same_state_readers_test
