/*
 * Runs one demo data reset from question to outcome, emitting changed at each step so a view can
 * redraw. confirming_ covers the time the question is open and resetting_ the time the write runs,
 * and either one turns further calls away.
 */
#include "features/settings/demo_reset_controller.h"

#include "app/app_scope.h"
#include "app/refreshing_write.h"
#include "features/shared/failure_sentences.h"

#include <QPointer>

#include <stdexcept>

namespace carvelo {

DemoResetController::DemoResetController(AppScope& scope, Confirm confirm, QObject* parent)
    : QObject(parent), scope_(scope), confirm_(std::move(confirm)) {}

bool DemoResetController::isResettable() const { return scope_.workspaceCapabilities().resettable; }

bool DemoResetController::canReset() const {
  return isResettable() && !resetting_ && !confirming_ && scope_.dashboardProvider().current().hasData();
}

void DemoResetController::reset() {
  if (resetting_ || confirming_ || !confirm_) return;
  confirming_ = true;
  emit changed();
  // The question may run its own event loop, in which this object can be deleted, so no member is
  // touched before the check below.
  QPointer<DemoResetController> self(this);
  const std::optional<bool> answer = confirm_();
  if (!self) return;
  confirming_ = false;
  // False and an empty answer both end here, leaving the outcome of the previous reset in place.
  if (answer != true) {
    emit changed();
    return;
  }
  resetting_ = true;
  error_.reset();
  done_ = false;
  emit changed();

  // Bound to the root scope: the views refresh after a reset even when the
  // settings page has closed meanwhile.
  DemoRepository* repository = scope_.demoRepositoryProvider().get();
  refreshingWrite(
      scope_, &scope_,
      [repository] {
        return repository->resetDemoData().onCanceled(
            []() -> SnapshotPtr { throw std::runtime_error("The reset was cancelled."); });
      },
      [self](const WriteOutcome& outcome) {
        if (!self) return;
        if (outcome.failure) {
          self->error_ = kResetFailedPrefix + failureText(outcome.failure);
        } else {
          self->done_ = true;
        }
        self->resetting_ = false;
        emit self->changed();
      });
}

}  // namespace carvelo
