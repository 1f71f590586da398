/*
 * Runs one sign-out at a time: signOut marks the controller busy, starts the flow with the page's
 * asker, and turns the way its future ends into the two flags the page reads on changed().
 */
#include "features/access/customer_account_controller.h"

#include "app/workspace_access_session.h"
#include "core/async/futures.h"

#include <QFuture>

#include <utility>

namespace carvelo {

CustomerAccountController::CustomerAccountController(std::shared_ptr<WorkspaceAccessSession> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

void CustomerAccountController::signOut() {
  if (busy_) return;
  busy_ = true;
  signOutFailed_ = false;
  emit changed();
  const QFuture<void> done = startedOrFailed([this] { return signOutSendingWaitingWork(*this, *session_, ask_); });
  // A page that is gone by then hears nothing.
  whenFinishedOn(this, done, [this](QFuture<void> finished) {
    try {
      // The future has already finished, so this only rethrows the flow's failure.
      finished.waitForFinished();
    } catch (...) {
      signOutFailed_ = true;
    }
    busy_ = false;
    emit changed();
  });
}

}  // namespace carvelo
