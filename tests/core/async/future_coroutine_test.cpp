/*
 * Runs small coroutines that return a QFuture and checks how they wait, fail and stop. Each
 * coroutine awaits a future that the test controls through a QPromise, so the test decides when it
 * may go on. A future that is still running is settled and then waited for with waitUntil, while
 * one that has already finished lets the coroutine run to its end within the call.
 */
#include "core/async/future_coroutine.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <thread>

using namespace carvelo;
using carvelo::testing::waitUntil;

namespace future_coroutine_test {

void ensureApplication() {
  if (QCoreApplication::instance()) return;
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so they are
  // static like the application itself.
  static int argc = 1;
  static char name[] = "future_coroutine";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

QFuture<void> done() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

// The futures are taken by value so that the coroutine frame owns them; references could dangle
// while it is suspended.
QFuture<int> addLater(QFuture<int> a, QFuture<int> b) {
  const int first = co_await a;
  const int second = co_await b;
  co_return first + second;
}

QFuture<void> failAfter(QFuture<void> wait) {
  co_await wait;
  throw std::runtime_error("refused");
}

QFuture<QString> describe(QFuture<void> wait) {
  // co_await rethrows the failure of the awaited future, so an ordinary catch around it is enough.
  try {
    co_await wait;
    co_return QStringLiteral("ok");
  } catch (const std::runtime_error& failure) {
    co_return QString::fromUtf8(failure.what());
  }
}

class Owner : public QObject {
 public:
  // The flag is set only past the await, so it tells whether the body was resumed.
  QFuture<void> step(QFuture<void> wait, bool* after) {
    co_await wait;
    *after = true;
  }
};

TEST(FutureCoroutine, AwaitsValuesFailuresAndResumesOnTheAwaitingThread) {
  ensureApplication();
  QPromise<int> a;
  a.start();
  QFuture<int> sum = addLater(a.future(), readyFuture(2));
  EXPECT_FALSE(sum.isFinished());
  QThread* resumedOn = nullptr;
  whenFinished(sum, [&](const QFuture<int>&) { resumedOn = QThread::currentThread(); });
  // Joining first means the promise is settled from another thread before this thread starts to
  // wait.
  std::thread([&a] {
    a.addResult(40);
    a.finish();
  }).join();
  ASSERT_TRUE(waitUntil([&] { return sum.isFinished(); }));
  EXPECT_EQ(sum.result(), 42);
  // The pointer starts as null, so equality also proves that the callback has run.
  EXPECT_EQ(resumedOn, QThread::currentThread());

  QFuture<void> failed = failAfter(done());
  ASSERT_TRUE(failed.isFinished());
  EXPECT_THROW(failed.waitForFinished(), std::runtime_error);

  QFuture<QString> caught = describe(failedFuture<void>(std::make_exception_ptr(std::runtime_error("gone"))));
  ASSERT_TRUE(caught.isFinished());
  EXPECT_EQ(caught.result(), QStringLiteral("gone"));
}

TEST(FutureCoroutine, AMemberCoroutineStopsOnceItsObjectIsGone) {
  ensureApplication();
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "object destroyed" : "object alive");
    auto owner = std::make_unique<Owner>();
    QPromise<void> wait;
    wait.start();
    bool after = false;
    QFuture<void> step = owner->step(wait.future(), &after);
    // The object has to go before the promise finishes; otherwise the coroutine could resume while
    // its object still lives.
    if (destroyed) owner.reset();
    wait.finish();
    ASSERT_TRUE(waitUntil([&] { return step.isFinished(); }));
    EXPECT_EQ(after, !destroyed);
    // A stopped coroutine still finishes its future, as cancelled, so whoever waits for it is not
    // left hanging.
    EXPECT_EQ(step.isCanceled(), destroyed);
  }
}

}  // namespace future_coroutine_test
