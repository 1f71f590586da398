/*
 * Checks how ReplicaConnection runs work on a local database file: tasks are queued from the test
 * thread and run one after another on a single other thread, sharing one open connection. A result
 * or an exception comes back through the task's own future, so the tests queue with run() and then
 * wait with awaitResult().
 */
#include "data/sync/replica_connection.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/local/workspace_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;

namespace replica_connection_test {

TEST(ReplicaConnectionTest, RunsTasksInOrderOnOneThreadOfItsOwnWithOneConnection) {
  QTemporaryDir dir;
  ReplicaConnection replica(dir.filePath(QStringLiteral("replica.sqlite")));
  // Needs no lock: the tasks run one at a time, and the test reads the list only after every
  // future has finished.
  auto order = std::make_shared<std::vector<int>>();
  std::vector<QFuture<QThread*>> tasks;
  const sqlite3* connection = nullptr;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(replica.run<QThread*>([order, i, &connection](LocalDatabase& database) {
      order->push_back(i);
      // The first task notes the handle and the later ones compare with it, which relies on the
      // tasks running in the order they were queued.
      if (i == 0) connection = database.connection().handle();
      EXPECT_EQ(database.connection().handle(), connection);
      return QThread::currentThread();
    }));
  }
  QThread* const thread = awaitResult(tasks.front());
  for (QFuture<QThread*>& task : tasks) EXPECT_EQ(awaitResult(task), thread);
  EXPECT_NE(thread, QThread::currentThread());
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(*order, expected);
}

TEST(ReplicaConnectionTest, ATaskFailsAloneAndLeavesNoTransactionBehind) {
  QTemporaryDir dir;
  ReplicaConnection replica(dir.filePath(QStringLiteral("replica.sqlite")));
  QFuture<int> failed = replica.run<int>([](LocalDatabase& database) -> int {
    // Left open on purpose. Unless the connection rolls it back after the throw, the next task
    // would find itself inside this transaction.
    database.connection().exec("BEGIN IMMEDIATE");
    throw StateError(QStringLiteral("Step failed."));
  });
  // Queued before the failure is awaited, so it also shows that a failed task does not stop the
  // queue.
  QFuture<bool> next = replica.run<bool>([](LocalDatabase& database) { return database.connection().inTransaction(); });
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and rethrows, so that EXPECT_THROW can check the
          // type.
          awaitResult(failed);
        } catch (const StateError& error) {
          EXPECT_EQ(error.message(), "Step failed.");
          throw;
        }
      },
      StateError);
  EXPECT_FALSE(awaitResult(next));
}

TEST(ReplicaConnectionTest, AFileThatCannotBeOpenedFailsEveryTask) {
  QTemporaryDir dir;
  // SQLite creates a missing file but not missing folders, so this open fails.
  ReplicaConnection replica(dir.filePath(QStringLiteral("missing/folder/replica.sqlite")));
  for (int i = 0; i < 2; ++i) {
    EXPECT_ANY_THROW(awaitResult(replica.run<int>([](LocalDatabase&) { return 1; })));
  }
}

// The hosted confirmations index comes with the open replica, once, and
// outside the numbered schema.
TEST(ReplicaConnectionTest, OpeningAddsTheConfirmationsIndexAndKeepsTheSchemaVersion) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("replica.sqlite"));
  // The second round opens a file that already has the index, so adding it must tolerate its
  // presence.
  for (int open = 0; open < 2; ++open) {
    ReplicaConnection replica(path);
    EXPECT_EQ(awaitResult(replica.run<QStringList>([](LocalDatabase& database) {
                auto indexes = database.connection().prepare(
                    "SELECT name FROM sqlite_schema WHERE type='index' AND name='local_operation_server_actor'");
                QStringList names;
                while (indexes.step()) names.append(indexes.columnText(0));
                return names;
              })),
              QStringList{"local_operation_server_actor"});
  }
  EXPECT_EQ(Inspector(path).count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
}

}  // namespace replica_connection_test
