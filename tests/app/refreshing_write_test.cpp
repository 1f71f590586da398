#include "app/refreshing_write.h"

#include "app/app_scope.h"
#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>
#include <QObject>

#include <memory>
#include <stdexcept>
#include <vector>

namespace carvelo {
namespace refreshing_write_test {

class RefreshingWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    scope = std::make_unique<AppScope>();
    testing::waitUntil([&] { return !scope->dashboardProvider().value().loading; });
  }

  // Runs one write to its end; what `ended` saw is kept in `endings`.
  QFuture<SnapshotPtr> write(const std::function<QFuture<SnapshotPtr>()>& start,
                             WriteRefresh refresh = WriteRefresh::afterSuccess) {
    QFuture<SnapshotPtr> done = refreshingWrite(
        *scope, &owner, start,
        [this](const WriteOutcome& outcome) {
          endings.push_back(outcome.failure);
          endedWith = outcome.snapshot;
          revisionWhenEnded = scope->inventoryRevisionProvider().value();
        },
        refresh);
    testing::waitUntil([&] { return done.isFinished(); });
    return done;
  }

  std::unique_ptr<AppScope> scope;
  QObject owner;
  std::vector<std::exception_ptr> endings;
  SnapshotPtr endedWith;
  std::int64_t revisionWhenEnded = -1;
};

TEST_F(RefreshingWriteTest, ASuccessRefreshesBeforeItsCallerHearsOfIt) {
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  const SnapshotPtr written = builtInDemoSnapshot();
  QFuture<SnapshotPtr> done = write([&] { return readyFuture(written); });
  ASSERT_EQ(done.resultCount(), 1);
  EXPECT_EQ(done.result(), written) << "the repository's own snapshot";
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_FALSE(endings.front());
  EXPECT_EQ(endedWith, written);
  EXPECT_EQ(revisionWhenEnded, revision + 1);
}

TEST_F(RefreshingWriteTest, FailuresAndThrowsPassThroughAndRefreshNothing) {
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  const std::function<QFuture<SnapshotPtr>()> failing[] = {
      [] { return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError("Disk full."))); },
      []() -> QFuture<SnapshotPtr> { throw StateError("Disk full."); },
  };
  for (const auto& start : failing) {
    endings.clear();
    QFuture<SnapshotPtr> done = write(start);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_TRUE(endings.front());
    EXPECT_THROW(done.waitForFinished(), StateError);
  }
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision);
}

TEST_F(RefreshingWriteTest, EachRefreshRunsAfterTheOutcomesItNames) {
  const struct {
    const char* name;
    WriteRefresh refresh;
    bool fails;
    int revisionBumps;
    bool dashboardReloads;
  } cases[] = {
      {"a failure, refreshed anyway", WriteRefresh::afterAnyOutcome, true, 1, true},
      {"a success, refreshed", WriteRefresh::afterAnyOutcome, false, 1, true},
      {"a hosted draft saved", WriteRefresh::dashboardAfterSuccess, false, 0, true},
      {"a hosted draft refused", WriteRefresh::dashboardAfterSuccess, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::drainEvents();
    const std::int64_t revision = scope->inventoryRevisionProvider().value();
    int reloads = 0;
    QObject counter;
    QObject::connect(&scope->dashboardProvider(), &StateSource::restarted, &counter, [&] { ++reloads; });
    const bool fails = c.fails;
    write(
        [fails] {
          return fails ? failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError("Refused.")))
                       : readyFuture(builtInDemoSnapshot());
        },
        c.refresh);
    testing::drainEvents();
    EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision + c.revisionBumps);
    EXPECT_EQ(reloads > 0, c.dashboardReloads);
  }
}

}  // namespace refreshing_write_test
}  // namespace carvelo
