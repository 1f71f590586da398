#include "core/async/futures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <thread>

using namespace carvelo;

namespace {

// The watchers deliver through the event loop of the thread that made them.
struct EventLoop {
  int argc = 1;
  char name[8] = "futures";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
};

}  // namespace

TEST(Futures, ContinuationsOnAThreadRunThereOnlyWhileTheirContextLives) {
  EventLoop loop;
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
    const auto callback = [&](QFuture<int> finished) {
      ranOn = QThread::currentThread();
      result = finished.result();
    };
    if (c.withContext) {
      whenFinishedOn(context.get(), promise.future(), callback);
    } else {
      whenFinishedOnThisThread(promise.future(), callback);
    }
    if (c.contextGone) context.reset();
    std::thread worker([&promise] {
      promise.addResult(7);
      promise.finish();
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn != nullptr, c.runs) << c.name;
    if (c.runs) {
      EXPECT_EQ(ranOn, QThread::currentThread()) << c.name;
      EXPECT_EQ(result, 7) << c.name;
    }
  }
}
