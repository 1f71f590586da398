/*
 * Shared helpers for the shell tests: a repository whose answers a test controls, a factory for a
 * scope in a chosen mode, and waits for events and for the dashboard load.
 */
#pragma once

#include "app/app_scope.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"
#include "support/pending_result.h"
#include "support/wait_until.h"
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

// Answers loads with a chosen snapshot, holds them open, or fails.
class FixedRepository : public DemoRepository {
 public:
  // Parameter and member share a name; in the initializer the parameter is the one moved from.
  explicit FixedRepository(SnapshotPtr snapshot = builtInDemoSnapshot()) : snapshot(std::move(snapshot)) {}

  SnapshotPtr snapshot;
  bool failing = false;
  bool holding = false;  // leaves the load pending
  int loads = 0;
  // Shares its state with the future already handed out, so a test can finish the load later
  // through it.
  PendingResult<SnapshotPtr> held;

  // The flags are read at each call, so a change affects later loads and not one already answered.
  // Holding takes precedence over failing.
  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    PendingResult<SnapshotPtr> result;
    if (holding) {
      held = result;
    } else if (failing) {
      result.fail(StateError("Workspace unavailable."));
    } else {
      result.complete(snapshot);
    }
    return result.future();
  }
  // Counts as a load too and obeys the same flags.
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

// True once loading has ended, whether it succeeded or failed, so it does not prove that a
// snapshot arrived.
inline bool dashboardSettled(AppScope& scope) {
  return waitUntil([&] { return !scope.dashboardProvider().value().loading; });
}

}  // namespace carvelo::testing
