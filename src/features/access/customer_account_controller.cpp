#include "features/access/customer_account_controller.h"

#include "app/workspace_access_session.h"
#include "core/async/futures.h"

#include <utility>

namespace carvelo {

CustomerAccountController::CustomerAccountController(std::shared_ptr<WorkspaceAccessSession> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

void CustomerAccountController::signOut() {
  if (busy_) return;
  busy_ = true;
  signOutFailed_ = false;
  emit changed();
  QFuture<void> signingOut;
  try {
    signingOut = session_->signOut();
  } catch (...) {
    signingOut = failedFuture<void>(std::current_exception());
  }
  // A page that is gone by then hears nothing.
  whenFinishedOn(this, signingOut, [this](QFuture<void> finished) {
    try {
      finished.waitForFinished();
    } catch (...) {
      signOutFailed_ = true;
    }
    busy_ = false;
    emit changed();
  });
}

}  // namespace carvelo
