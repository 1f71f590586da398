/*
 * Checks the life of an asynchronous value: computed on first read, marked stale, run again, and
 * finally disposed. The fixture's computation returns futures that the test completes by hand, so
 * runs can overlap and finish in a chosen order. A run raises the generation, and only the newest
 * one may publish. Marking a source stale merely queues a reload; a read or the event loop carries
 * it out.
 */
#include "app/async_source.h"

#include "app/event_loop_support.h"
#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <deque>

namespace carvelo {
namespace async_source_test {

using testing::PendingResult;

// A computation whose runs the test completes one by one.
struct Runs {
  // Runs are stored in starting order, so `front()` is the oldest and `back()` the newest.
  std::deque<PendingResult<int>> pending;
  int count = 0;
  // The returned function captures `this`, so the `Runs` object must stay in place for as long as
  // a source may call it.
  AsyncSource<int>::Compute compute() {
    return [this] {
      ++count;
      pending.emplace_back();
      return pending.back().future();
    };
  }
};

class AsyncSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  // Declared before `source`, so it is built first and destroyed last.
  Runs runs;
  AsyncSource<int> source{runs.compute()};
};

TEST_F(AsyncSourceTest, ComputesNothingUntilFirstRead) {
  // Nobody has read the source yet, so there is nothing to reload. The mark leaves no trace
  // either: the later run reports `first` as its cause, not `invalidated`.
  source.invalidate();
  testing::drainEvents();
  EXPECT_EQ(runs.count, 0);
  EXPECT_TRUE(source.value().loading);
  EXPECT_EQ(runs.count, 1);
  EXPECT_EQ(source.current().cause, LoadCause::first);
}

TEST_F(AsyncSourceTest, PublishesDataThenKeepsItWhileReloading) {
  source.value();
  runs.pending.back().complete(7);
  ASSERT_TRUE(testing::waitUntil([&] { return source.current().hasData(); }));
  EXPECT_EQ(source.current().value, 7);

  source.invalidate();
  ASSERT_TRUE(testing::waitUntil([&] { return runs.count == 2; }));
  // The state is loading although a value is present, so callers can keep showing 7 while the
  // second run is pending.
  EXPECT_EQ(source.current().state(), AsyncValue<int>::State::loading);
  EXPECT_EQ(source.current().value, 7);
  EXPECT_EQ(source.current().cause, LoadCause::invalidated);
}

TEST_F(AsyncSourceTest, OnlyTheLatestRunPublishes) {
  source.value();
  source.markStale(LoadCause::dependency);
  source.value();  // a read before the queued reload runs it at once
  ASSERT_EQ(runs.count, 2);
  // The newer run finishes first and the older one afterwards. If the late result were accepted,
  // the value would end as 1 instead of 2.
  runs.pending.back().complete(2);
  runs.pending.front().complete(1);
  ASSERT_TRUE(testing::waitUntil([&] { return !source.current().loading; }));
  testing::drainEvents();
  EXPECT_EQ(source.current().value, 2);
  EXPECT_EQ(source.current().generation, 2u);
  EXPECT_EQ(source.current().cause, LoadCause::dependency);
}

TEST_F(AsyncSourceTest, SeveralMarksGiveOneRun) {
  source.value();
  source.invalidate();
  source.invalidate();
  source.markStale(LoadCause::dependency);
  testing::drainEvents();
  // One run from the first read and one for the three marks together.
  EXPECT_EQ(runs.count, 2);
  // The first cause of the batch is the one reported.
  EXPECT_EQ(source.current().cause, LoadCause::invalidated);
}

TEST_F(AsyncSourceTest, AFailureBecomesTheErrorAndTheNextRunRetries) {
  source.value();
  runs.pending.back().complete(5);
  ASSERT_TRUE(testing::waitUntil([&] { return source.current().hasData(); }));
  source.invalidate();
  // Reading at once runs the queued reload, so `back()` on the next line is the new run and not
  // the completed one.
  source.value();
  runs.pending.back().fail(StateError("Workspace unavailable."));
  ASSERT_TRUE(testing::waitUntil([&] { return source.current().hasError(); }));
  EXPECT_EQ(errorText(source.current().error), "Workspace unavailable.");
  EXPECT_THROW(std::rethrow_exception(source.current().error), StateError);
  EXPECT_EQ(source.current().value, 5);  // the last value stays

  source.invalidate();
  source.value();
  runs.pending.back().complete(6);
  ASSERT_TRUE(testing::waitUntil([&] { return source.current().hasData(); }));
  EXPECT_EQ(source.current().value, 6);
  // Success clears the earlier error, so `error` and a fresh value do not appear together.
  EXPECT_FALSE(source.current().error);
}

TEST_F(AsyncSourceTest, AThrowingComputationIsAnError) {
  // This throws before any future exists, a different path from a future that fails later; both
  // must end in the error state.
  AsyncSource<int> throwing([]() -> QFuture<int> { throw ArgumentError("Bad input."); });
  throwing.value();
  ASSERT_TRUE(testing::waitUntil([&] { return throwing.current().hasError(); }));
  EXPECT_EQ(errorText(throwing.current().error), "Bad input.");
}

// A cancelled future finishes with neither a result nor an exception of its own. The source has to
// turn that into an error, or it would stay loading.
TEST_F(AsyncSourceTest, ACancelledRunIsAnError) {
  AsyncSource<int> cancelled([] {
    QPromise<int> promise;
    promise.start();
    promise.future().cancel();
    promise.finish();
    return promise.future();
  });
  cancelled.value();
  ASSERT_TRUE(testing::waitUntil([&] { return cancelled.current().hasError(); }));
}

TEST_F(AsyncSourceTest, SignalsRestartAndChange) {
  int restarted = 0;
  int changed = 0;
  QObject::connect(&source, &StateSource::restarted, [&] { ++restarted; });
  QObject::connect(&source, &StateSource::changed, [&] { ++changed; });
  source.value();
  EXPECT_EQ(restarted, 1);
  // Starting a run raises both signals once; finishing it raises only `changed`, which brings that
  // count to 2.
  EXPECT_EQ(changed, 1);
  runs.pending.back().complete(1);
  ASSERT_TRUE(testing::waitUntil([&] { return changed == 2; }));
  EXPECT_EQ(restarted, 1);
}

TEST_F(AsyncSourceTest, ADisposedSourceNeitherRunsNorPublishes) {
  source.value();
  int changed = 0;
  QObject::connect(&source, &StateSource::changed, [&] { ++changed; });
  // Disposed while a run is still open, so both the late result and the later invalidation have to
  // be ignored.
  source.dispose();
  runs.pending.back().complete(3);
  source.invalidate();
  testing::drainEvents();
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(runs.count, 1);
  EXPECT_FALSE(source.current().value);
}

TEST(ErrorText, NamesTheFailure) {
  EXPECT_EQ(errorText(nullptr), "");
  EXPECT_EQ(errorText(std::make_exception_ptr(std::runtime_error("plain"))), "plain");
  // An exception need not derive from `std::exception`; a thrown 42 carries no message, so a fixed
  // text stands in.
  EXPECT_EQ(errorText(std::make_exception_ptr(42)), "Unknown error.");
}

}  // namespace async_source_test
}  // namespace carvelo
