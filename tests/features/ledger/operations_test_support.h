#pragma once

#include "features/ledger/operations_controller.h"
#include "features/ledger/scripted_ledger_session.h"

#include <QStringList>

#include <memory>
#include <ostream>

// Failed expectations show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace carvelo::testing {

// One mode of the operations screen without its widgets: a scripted
// in-memory session, the controller following the dashboard as the screen
// does, and a confirmation dialog that records each question and answers
// with `answer`.
struct OperationsFixture {
  explicit OperationsFixture(LedgerWorkspace mode, SnapshotPtr shop = builtInDemoSnapshot()) : start(std::move(shop)) {
    ensureWidgetApplication();
    repository = std::make_shared<ScriptedLedgerSession>(start);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
    screen = std::make_unique<OperationsController>(*scope, mode);
    screen->setConfirm([this](const QString& title, const QString& body, bool destructive) {
      questions.append(title + QStringLiteral(" | ") + body +
                       (destructive ? QStringLiteral(" | destructive") : QString()));
      QPromise<bool> promise;
      promise.start();
      promise.addResult(answer);
      promise.finish();
      return promise.future();
    });
    DashboardSource& dashboard = scope->dashboardProvider();
    QObject::connect(&dashboard, &StateSource::changed, screen.get(), [this] { follow(); });
    waitUntil([&] { return dashboard.value().hasData(); });
    follow();
  }

  void follow() {
    const AsyncValue<SnapshotPtr>& state = scope->dashboardProvider().current();
    if (state.value && *state.value) screen->showSnapshot(*state.value);
  }

  // Until an answered question, the write and the reload after it have finished.
  void settle() {
    settleEvents();
    waitUntil([&] { return !screen->busy() && !scope->dashboardProvider().value().loading; });
    settleEvents();
  }

  template <typename Command>
  const Command& sent(qsizetype at) const {
    return std::get<Command>(repository->commands.at(at));
  }

  SnapshotPtr start;
  std::shared_ptr<ScriptedLedgerSession> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<OperationsController> screen;
  QStringList questions;
  bool answer = true;
};

}  // namespace carvelo::testing
