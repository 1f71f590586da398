#include "features/settings/demo_reset_controller.h"

#include "app/app_scope.h"
#include "features/shared/failure_sentences.h"

#include <QFutureWatcher>
#include <QPointer>

namespace carvelo {

DemoResetController::DemoResetController(AppScope& scope, Confirm confirm, QObject* parent)
    : QObject(parent), scope_(scope), confirm_(std::move(confirm)) {}

bool DemoResetController::isResettable() const {
  return scope_.workspaceCapabilities().resettable;
}

bool DemoResetController::canReset() const {
  return isResettable() && !resetting_ && !confirming_ && scope_.dashboardProvider().current().hasData();
}

void DemoResetController::reset() {
  if (resetting_ || confirming_ || !confirm_) return;
  confirming_ = true;
  emit changed();
  QPointer<DemoResetController> self(this);
  const std::optional<bool> answer = confirm_();
  if (!self) return;
  confirming_ = false;
  if (answer != true) {
    emit changed();
    return;
  }
  resetting_ = true;
  error_.reset();
  done_ = false;
  emit changed();

  QFuture<SnapshotPtr> resetting;
  try {
    resetting = scope_.demoRepositoryProvider()->resetDemoData();
  } catch (...) {
    error_ = kResetFailedPrefix + failureText(std::current_exception());
    resetting_ = false;
    emit changed();
    return;
  }
  // Watched from the root scope: the views refresh after a reset even when
  // the settings page has closed meanwhile.
  AppScope* scope = &scope_;
  auto* watcher = new QFutureWatcher<SnapshotPtr>(scope);
  connect(watcher, &QFutureWatcherBase::finished, scope, [scope, self, watcher] {
    watcher->deleteLater();
    std::exception_ptr failure;
    try {
      watcher->future().waitForFinished();
      if (watcher->future().resultCount() == 0) throw std::runtime_error("The reset was cancelled.");
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) scope->invalidateInventoryAndDashboard();
    if (!self) return;
    if (failure) {
      self->error_ = kResetFailedPrefix + failureText(failure);
    } else {
      self->done_ = true;
    }
    self->resetting_ = false;
    emit self->changed();
  });
  watcher->setFuture(resetting);
}

}  // namespace carvelo
