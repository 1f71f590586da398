#include "data/local/workspace_snapshot_cache.h"

#include "data/local/sql_inventory_query.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_test_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace carvelo;
using namespace carvelo::testing;

namespace workspace_snapshot_cache_test {

class WorkspaceSnapshotCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    seedPharmacy(path());
  }

  QString path() const { return dir.filePath("operational.sqlite"); }

  SnapshotPtr read() { return WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), std::nullopt); }

  SnapshotPtr write(const LocalCommand& command, WorkspaceWriteOptions options = {}) {
    options.authorization = std::make_shared<GrantDouble>("owner");
    return WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), command, std::nullopt, options);
  }

  QTemporaryDir dir;
};

TEST_F(WorkspaceSnapshotCacheTest, RepeatedReadsOfAnUnchangedWorkspaceShareOneSnapshot) {
  const SnapshotPtr first = read();
  EXPECT_EQ(read(), first);
  // A write hands on the snapshot it stored, and reads return it.
  const SnapshotPtr written = write(saleOf(2));
  EXPECT_NE(written, first);
  EXPECT_EQ(read(), written);
  // A new business day keeps the records and moves only the day.
  const SnapshotPtr tomorrow =
      WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow().addDays(1), std::nullopt);
  EXPECT_EQ(tomorrow->referenceDate(), written->referenceDate().addDays(1));
  EXPECT_EQ(tomorrow->sales(), written->sales());
}

TEST_F(WorkspaceSnapshotCacheTest, AChangeByAnotherRunningCopyIsSeenByTheNextOperation) {
  const SnapshotPtr before = read();
  const int status = inAnotherProcess([&] { write(saleOf(3, QStringLiteral("other-copy"))); });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const SnapshotPtr after = read();
  EXPECT_EQ(after->sales().size(), before->sales().size() + 1);
  EXPECT_EQ(after->batches().first().quantity, 7);
  // And a write here builds on it.
  EXPECT_EQ(write(saleOf(1, QStringLiteral("this-copy")))->batches().first().quantity, 6);
}

TEST_F(WorkspaceSnapshotCacheTest, InventoryPagesFollowTheFileWhetherOrNotItIsHeldDecoded) {
  const IndexedInventoryRepository inventory(path(), shopA());
  const InventoryQuery query{{}, StockFilter::all, ExpiryFilter::all, InventorySort::availableStock, true, 0, 20};
  const auto stockOnPage = [&] {
    const InventoryPage page = inventory.queryInventory(query, workspaceNow()).result();
    return page.items.isEmpty() ? -1 : page.items.first().sellableQuantity();
  };
  WorkspaceSnapshotCache::instance().clear();
  const std::int64_t fromFile = stockOnPage();
  read();
  EXPECT_EQ(stockOnPage(), fromFile);
  // Another running copy sells: the page held in memory is stale and not used.
  const int status = inAnotherProcess([&] { write(saleOf(4, QStringLiteral("elsewhere"))); });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(stockOnPage(), fromFile - 4);
}

TEST_F(WorkspaceSnapshotCacheTest, ARowStoredInAnOlderFormNeverBlocksLaterWrites) {
  write(saleOf(2));
  {
    // The line as an older version stored it: without its defaulted discount.
    auto connection = sqlite::Connection::open(path());
    const QString trigger = Inspector(path()).text("SELECT sql FROM sqlite_schema WHERE name='sale_line_immutable'");
    connection.exec("DROP TRIGGER sale_line_immutable");
    connection.exec("UPDATE sale_line SET body=json_remove(body,'$.discountMinor')");
    connection.exec(trigger.toUtf8().constData());
  }
  const SnapshotPtr next = write(saleOf(1, QStringLiteral("k2")));
  EXPECT_EQ(next->sales().size(), 2);
  Inspector inspector(path());
  EXPECT_EQ(inspector.count("SELECT count(*) FROM sale_line WHERE json_extract(body,'$.discountMinor') IS NULL"), 1);
}

TEST_F(WorkspaceSnapshotCacheTest, ReadsNeverWaitForTheWriteLock) {
  read();
  auto writer = sqlite::Connection::open(path());
  writer.exec("BEGIN IMMEDIATE");
  writer.exec("UPDATE metadata SET value='held' WHERE key='revision'");
  // Two reads at once while another connection holds the write lock: both
  // see the last committed state, the cached one and a cold one.
  WorkspaceSnapshotCache::instance().clear();
  QFuture<SnapshotPtr> first = QtConcurrent::run([this] { return read(); });
  QFuture<SnapshotPtr> second = QtConcurrent::run([this] { return read(); });
  EXPECT_EQ(first.result()->batches().first().quantity, 10);
  EXPECT_EQ(second.result()->batches().first().quantity, 10);
  writer.exec("ROLLBACK");
}

TEST_F(WorkspaceSnapshotCacheTest, AKilledWriteLosesNothing) {
  const SnapshotPtr before = write(saleOf(2));
  const int status = inAnotherProcess([&] {
    WorkspaceWriteOptions options;
    int calls = 0;
    // The guard runs again just before the commit: the process dies there,
    // with every row of the write already in the open transaction.
    options.checkHostedWrite = [&calls](const QString&) {
      if (++calls == 2) raise(SIGKILL);
    };
    write(saleOf(3, QStringLiteral("killed")), options);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  const SnapshotPtr after = read();
  EXPECT_EQ(after->sales(), before->sales());
  EXPECT_EQ(after->batches().first().quantity, 8);
  Inspector inspector(path());
  EXPECT_EQ(inspector.count("SELECT count(*) FROM local_operation"), 1);
  EXPECT_EQ(inspector.text("PRAGMA quick_check"), QStringLiteral("ok"));
  EXPECT_EQ(write(saleOf(3, QStringLiteral("retried")))->batches().first().quantity, 5);
}

TEST_F(WorkspaceSnapshotCacheTest, AChangeByAPlainConnectionIsSeenAndNeverWrittenOver) {
  read();
  {
    // An outside SQLite tool renames the medicine and its batch, leaving
    // the revision as it was.
    auto outside = sqlite::Connection::open(path());
    outside.exec("UPDATE medicine SET body=json_set(body,'$.name','Paracetamol 500') WHERE id='m1'");
    outside.exec("UPDATE batch SET body=json_set(body,'$.medicineName','Paracetamol 500') WHERE id='b1'");
  }
  EXPECT_EQ(read()->medicines().first().name, QStringLiteral("Paracetamol 500"));
  SqliteBusinessRepository repository(path(), shopA());
  EXPECT_EQ(repository.loadDashboard().result()->medicines().first().name, QStringLiteral("Paracetamol 500"));
  // The sale rewrites the batch: from the file's version, not an older one.
  const SnapshotPtr sold = write(saleOf(2));
  EXPECT_EQ(sold->batches().first().medicineName, QStringLiteral("Paracetamol 500"));
  Inspector inspector(path());
  EXPECT_EQ(inspector.text("SELECT json_extract(body,'$.medicineName') FROM batch WHERE id='b1'"),
            QStringLiteral("Paracetamol 500"));
  EXPECT_EQ(inspector.text("SELECT json_extract(body,'$.quantity') FROM batch WHERE id='b1'"), QStringLiteral("8"));
}

TEST_F(WorkspaceSnapshotCacheTest, ACopyRestoredIntoTheFileIsReadAgain) {
  read();
  // A copy of the file, changed by an outside tool and restored into it
  // page by page: the revision is the one held, the records are not.
  const QString copy = dir.filePath("copy.sqlite");
  {
    LocalDatabase database = LocalDatabase::open(path());
    database.connection().copyTo(copy);
  }
  {
    auto outside = sqlite::Connection::open(copy);
    outside.exec("UPDATE medicine SET body=json_set(body,'$.name','Restored') WHERE id='m1'");
    outside.exec("UPDATE batch SET body=json_set(body,'$.medicineName','Restored') WHERE id='b1'");
    outside.copyTo(path());
  }
  EXPECT_EQ(read()->medicines().first().name, QStringLiteral("Restored"));
}

TEST_F(WorkspaceSnapshotCacheTest, AWriteLeavingItsLogHasItCopiedIntoTheFileAfterwards) {
  const SnapshotPtr held = read();
  const auto threshold = [](sqlite::Connection& connection) {
    return pragmaValue(connection, "PRAGMA wal_autocheckpoint");
  };
  WorkspaceSnapshotCache::instance().run(path(), [&](WorkspaceSnapshotCache::Session& session) {
    sqlite::Connection& connection = session.database().connection();
    session.writeWithLogCopiedLater([&] {
      EXPECT_EQ(threshold(connection), 0);
      connection.exec("BEGIN IMMEDIATE; INSERT INTO metadata(key, value) VALUES('note', 'kept'); COMMIT");
    });
    EXPECT_EQ(threshold(connection), 1000);
    // A failed write gets the connection's threshold back too.
    EXPECT_THROW(session.writeWithLogCopiedLater([] { throw StateError(QStringLiteral("refused")); }), StateError);
    EXPECT_EQ(threshold(connection), 1000);
  });
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  // The file alone, without its log, holds the commit.
  const QString alone = dir.filePath("file-alone.sqlite");
  ASSERT_TRUE(QFile::copy(path(), alone));
  EXPECT_EQ(Inspector(alone).text("SELECT value FROM metadata WHERE key='note'"), QStringLiteral("kept"));
  // Copying the log changes no record: the snapshot held stays in use.
  EXPECT_EQ(read(), held);
}

TEST_F(WorkspaceSnapshotCacheTest, WritesLeavingTheirLogsBackToBackKeepTheLogFromGrowing) {
  const auto logBytes = [this] { return QFileInfo(path() + QStringLiteral("-wal")).size(); };
  std::vector<qint64> sizes;
  WorkspaceSnapshotCache::instance().run(path(), [&](WorkspaceSnapshotCache::Session& session) {
    sqlite::Connection& connection = session.database().connection();
    connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int write = 0; write < 4; ++write) {
      session.writeWithLogCopiedLater([&] {
        sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
        sqlite::Statement insert =
            connection.prepare("INSERT INTO metadata(key, value) VALUES(?, hex(zeroblob(4096)))");
        for (int row = 0; row < 50; ++row) insert.reset(), insert.bind(1, QString::number(write * 100 + row)).run();
        transaction.commit();
      });
      sizes.push_back(logBytes());
    }
  });
  // Each write starts the log again once the copy before it is done.
  EXPECT_GT(sizes.front(), 50 * 8192);
  EXPECT_LT(sizes.back(), 2 * sizes.front());
}

// The lookups of a snapshot read cold are built on threads of their own; a
// process that ends meanwhile must end cleanly, every time.
TEST(WorkspaceSnapshotCacheExit, AProcessEndingWhileLookupsAreBuiltExitsCleanly) {
#ifndef EXIT_AFTER_COLD_LOAD_PATH
  GTEST_SKIP() << "The driver over the generated shop is built only with the benchmarks.";
#else
  QTemporaryDir folder;
  const std::string file = folder.filePath(QStringLiteral("shop.sqlite")).toStdString();
  const int stored = runProgram({EXIT_AFTER_COLD_LOAD_PATH, "store", file});
  ASSERT_TRUE(WIFEXITED(stored) && WEXITSTATUS(stored) == 0) << "storing the shop ended with " << stored;
  for (int run = 1; run <= 5; ++run) {
    const int status = runProgram({EXIT_AFTER_COLD_LOAD_PATH, "load", file});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << " ended with status " << status;
  }
#endif
}

}  // namespace workspace_snapshot_cache_test
