#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>

namespace carvelo::testing {

// Queued calls and future watchers need an application object; the first
// test that asks creates the one for the whole program.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// Runs the event loop until `done` holds; false if it never does.
inline bool processUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Lets every queued call and finished watcher run.
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A result completed by the test.
template <typename T>
struct PendingResult {
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  PendingResult() { promise->start(); }
  QFuture<T> future() const { return promise->future(); }
  void complete(T value) {
    promise->addResult(std::move(value));
    promise->finish();
  }
  template <typename E>
  void fail(E error) {
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
  }
};

}  // namespace carvelo::testing
