#pragma once

#include "app/app_scope.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"
#include "ui/design_system/design_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QWidget>

#include <functional>
#include <memory>

namespace carvelo::testing {

// The one application object and the event settling of the widget tests.
inline void ensureShellApplication() { ensureApplication(); }
inline void shellSettle() { settle(); }

// Runs the event loop until `done` holds; false if it never does.
inline bool runUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A result the test completes.
template <typename T>
struct HeldResult {
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  HeldResult() { promise->start(); }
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

// Answers loads with a chosen snapshot, holds them open, or fails.
class FixedRepository : public DemoRepository {
 public:
  explicit FixedRepository(SnapshotPtr snapshot = builtInDemoSnapshot()) : snapshot(std::move(snapshot)) {}

  SnapshotPtr snapshot;
  bool failing = false;
  bool holding = false;  // leaves the load pending
  int loads = 0;
  HeldResult<SnapshotPtr> held;

  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    HeldResult<SnapshotPtr> result;
    if (holding) {
      held = result;
    } else if (failing) {
      result.fail(StateError("Workspace unavailable."));
    } else {
      result.complete(snapshot);
    }
    return result.future();
  }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

inline std::unique_ptr<AppScope> makeScope(std::shared_ptr<DemoRepository> repository,
                                           ApplicationMode mode = ApplicationMode::demo, bool mobile = false) {
  ensureShellApplication();
  AppScopeOverrides overrides;
  overrides.environment = ApplicationEnvironment(mode, QStringLiteral("shop-1"), QStringLiteral("actor-1"));
  overrides.repository = std::move(repository);
  overrides.mobilePresentation = mobile;
  return std::make_unique<AppScope>(std::move(overrides));
}

inline bool dashboardSettled(AppScope& scope) {
  return runUntil([&] { return !scope.dashboardProvider().value().loading; });
}

}  // namespace carvelo::testing
