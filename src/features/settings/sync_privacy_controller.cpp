/*
 * Turns the session's consent state into the texts and flags of the privacy card, and runs the
 * withdrawal as a chain of futures. withdraw() asks for confirmation, stores the refusal, then
 * runs the access flow again; finish() ends the chain on success and on failure. The session must
 * not be null, since it is used without a check.
 */
#include "features/settings/sync_privacy_controller.h"

#include "app/workspace_access_session.h"
#include "core/async/futures.h"

#include <utility>

namespace carvelo {

namespace {

const QString kNone = QStringLiteral("\u2014");

}  // namespace

SyncPrivacyController::SyncPrivacyController(std::shared_ptr<WorkspaceAccessSession> session, Confirm confirm,
                                             QObject* parent)
    : QObject(parent), session_(std::move(session)), confirm_(std::move(confirm)) {
  // Passes the session's signal on, so a view needs to listen to this object alone.
  connect(session_.get(), &WorkspaceAccessSession::changed, this, &SyncPrivacyController::changed);
}

QString SyncPrivacyController::badgeText() const {
  // Consent is tested first, so a session that is offline and has no consent reads as off, not as
  // offline.
  if (!session_->consentGiven()) return kOffBadge;
  return session_->offline() ? kOfflineBadge : kOnBadge;
}

StatusTone SyncPrivacyController::badgeTone() const {
  return session_->consentGiven() && !session_->offline() ? StatusTone::positive : StatusTone::warning;
}

QString SyncPrivacyController::shopLine() const {
  return QStringLiteral("Shop: ") + session_->workspaceShopId().value_or(kNone);
}

QString SyncPrivacyController::deviceLine() const {
  return QStringLiteral("This device: ") + session_->deviceId().value_or(kNone);
}

bool SyncPrivacyController::showsWithdraw() const { return session_->consentGiven(); }

bool SyncPrivacyController::withdrawEnabled() const { return !busy_ && session_->canSetConsent(); }

void SyncPrivacyController::withdraw() {
  if (busy_ || !confirm_) return;
  QFuture<bool> answer = confirm_();
  // A panel that is gone by the answer does nothing.
  whenFinishedOn(this, answer, [this](QFuture<bool> answered) {
    // busy_ is set only after a yes, so two confirmations can be open together. The second yes is
    // dropped here while the first withdrawal runs.
    if (!answeredYes(answered) || busy_) return;
    busy_ = true;
    failure_.reset();
    emit changed();
    const std::shared_ptr<WorkspaceAccessSession> session = session_;
    const QFuture<void> withdrawn = startedOrFailed([session] { return session->setConsent(false); });
    whenFinishedOn(this, withdrawn, [this](QFuture<void> stored) {
      try {
        // The future has already finished, so this does not block; it rethrows a stored exception.
        stored.waitForFinished();
      } catch (...) {
        finish(std::current_exception());
        return;
      }
      const std::shared_ptr<WorkspaceAccessSession> session = session_;
      const QFuture<void> checked = startedOrFailed([session] { return session->connectCustomer(); });
      whenFinishedOn(this, checked, [this](QFuture<void> flow) {
        try {
          flow.waitForFinished();
        } catch (...) {
          finish(std::current_exception());
          return;
        }
        finish(nullptr);
      });
    });
  });
}

void SyncPrivacyController::finish(std::exception_ptr failure) {
  // A null failure leaves failure_ as it is, which is empty because withdraw() cleared it at the
  // start.
  if (failure) failure_ = kFailure;
  busy_ = false;
  emit changed();
}

}  // namespace carvelo
