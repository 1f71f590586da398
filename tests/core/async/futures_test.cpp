/*
 * Settles promises on a worker thread and checks what the test's own thread sees of them. The
 * first test registers a callback, with or without a context object, and processes events to let
 * it run. The second calls awaitResult, which waits for the outcome and either returns the value
 * or throws. In both, the worker uses a promise that lives on the test's stack, so it is joined
 * before that promise goes away.
 */
#include "core/async/futures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <thread>

using namespace carvelo;

namespace futures_test {

// The watchers deliver through the event loop of the thread that made them.
// One application for the whole program: once one is gone, Qt has no global
// thread pool, and waiting for a running future then crashes.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "futures";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

TEST(Futures, ContinuationsOnAThreadRunThereOnlyWhileTheirContextLives) {
  ensureApplication();
  // withContext picks the function under test, contextGone destroys the context before the promise
  // is settled, and runs is the expected outcome.
  struct Case {
    const char* name;
    bool withContext;
    bool contextGone;
    bool runs;
  };
  const Case cases[] = {
      {"this thread, nothing to outlive", false, false, true},
      {"context alive", true, false, true},
      {"context gone", true, true, false},
  };
  for (const Case& c : cases) {
    QPromise<int> promise;
    promise.start();
    auto context = std::make_unique<QObject>();
    QThread* ranOn = nullptr;
    int result = 0;
    // The callback writes to locals of this turn by reference, without a lock, because it is
    // expected to run on this same thread.
    const auto callback = [&](QFuture<int> finished) {
      ranOn = QThread::currentThread();
      result = finished.result();
    };
    if (c.withContext) {
      whenFinishedOn(context.get(), promise.future(), callback);
    } else {
      whenFinishedOnThisThread(promise.future(), callback);
    }
    // Destroyed before the worker starts, so the future cannot finish while the context is still
    // alive.
    if (c.contextGone) context.reset();
    std::thread worker([&promise] {
      promise.addResult(7);
      promise.finish();
    });
    // After the join the promise is already finished, so one round of event processing is enough
    // to deliver the callback.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn != nullptr, c.runs) << c.name;
    if (c.runs) {
      EXPECT_EQ(ranOn, QThread::currentThread()) << c.name;
      EXPECT_EQ(result, 7) << c.name;
    }
  }
}

TEST(Futures, AwaitResultGivesWhatAFutureSettledOnAnotherThreadEndedWith) {
  enum class Ending { value, failure, cancel };
  struct Case {
    const char* name;
    Ending ending;
    QString outcome;
  };
  const Case cases[] = {
      {"value", Ending::value, QStringLiteral("7")},
      {"failure", Ending::failure, QStringLiteral("Disk full.")},
      {"cancelled", Ending::cancel, QStringLiteral("The operation was cancelled.")},
  };
  for (const Case& c : cases) {
    QPromise<int> promise;
    promise.start();
    // The ending is copied into the worker, while the promise is shared by reference. The cancel
    // case adds neither a result nor an exception: a future that finishes empty is what
    // awaitResult reports as cancelled.
    std::thread worker([&promise, ending = c.ending] {
      if (ending == Ending::value) promise.addResult(7);
      if (ending == Ending::failure)
        promise.setException(std::make_exception_ptr(StateError(QStringLiteral("Disk full."))));
      promise.finish();
    });
    QString outcome;
    try {
      outcome = QString::number(awaitResult(promise.future()));
    } catch (const StateError& error) {
      // The worker's own failure and the cancellation both arrive as StateError, so only the
      // message tells them apart.
      outcome = error.message();
    }
    worker.join();
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

}  // namespace futures_test
