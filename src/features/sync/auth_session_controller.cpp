/*
 * Holds the input and messages of the identity card and turns its actions into asynchronous calls
 * on the identity session. When an operation ends, well or badly, changed is emitted again so that
 * a view can reread everything. Whether someone is signed in is asked of the session each time and
 * not stored here.
 */
#include "features/sync/auth_session_controller.h"

#include "core/async/futures.h"

#include <utility>

namespace carvelo {

namespace {

// Overwrites the characters before the text is let go, so the password does
// not linger in freed memory.
void wipe(QString& text) {
  text.fill(QChar(u' '));
  text.clear();
}

}  // namespace

AuthSessionController::AuthSessionController(IdentitySession& identity, DeviceRequest request, QObject* parent)
    : QObject(parent), identity_(identity), request_(std::move(request)) {
  // Passes the session's changes on, so listeners need to watch only this controller.
  connect(&identity_, &IdentitySession::changed, this, &AuthSessionController::changed);
}

AuthSessionController::~AuthSessionController() { wipe(password_); }

void AuthSessionController::setDeviceRequest(DeviceRequest request) {
  request_ = std::move(request);
  emit changed();
}

void AuthSessionController::setEmail(const QString& email) {
  if (email_ == email) return;
  email_ = email;
  emit changed();
}

void AuthSessionController::setPassword(const QString& password) {
  if (password_ == password) return;
  password_ = password;
  emit changed();
}

bool AuthSessionController::signedIn() const { return identity_.identity().has_value(); }

QString AuthSessionController::signedInLine() const {
  const std::optional<AuthIdentity> identity = identity_.identity();
  return identity ? kSignedInPrefix + identity->uid : QString();
}

bool AuthSessionController::showsExpired() const { return signedIn() && !identity_.hasFreshIdentity(); }

// Stricter than showing the button: it stays visible but disabled while work runs or the identity
// is stale.
bool AuthSessionController::requestEnabled() const {
  return showsRequestButton() && !identity_.busy() && !requesting_ && identity_.hasFreshIdentity();
}

QString AuthSessionController::lastError() const {
  const std::optional<AuthException> error = identity_.lastError();
  return error ? error->message() : QString();
}

void AuthSessionController::settle(QFuture<void> operation, std::function<void()> onSuccess) {
  whenFinishedOn(this, std::move(operation), [this, onSuccess = std::move(onSuccess)](QFuture<void> finished) {
    try {
      // Rethrows the exception stored in a failed operation.
      finished.waitForFinished();
    } catch (...) {
      // Shown through the identity controller's last error.
      emit changed();
      return;
    }
    // Runs before the signal, so listeners already see what it sets.
    if (onSuccess) onSuccess();
    emit changed();
  });
}

void AuthSessionController::takePassword() {
  // Emptied before the signals, so a listener that reads it back finds nothing.
  wipe(password_);
  emit passwordCleared();
  emit changed();
}

void AuthSessionController::signIn() {
  resetNotice_.reset();
  // The password never stays in the field past its sign-in, whatever the answer.
  const QString password = password_;
  // Follows the copy above because it empties the member the sign-in needs.
  takePassword();
  settle(identity_.signIn(email_, password));
}

void AuthSessionController::restore() { settle(identity_.restore()); }

void AuthSessionController::sendPasswordReset() {
  // Taking the old notice away first lets the same text count as new after another success.
  resetNotice_.reset();
  emit changed();
  settle(identity_.sendPasswordReset(email_), [this] { resetNotice_ = kResetNotice; });
}

void AuthSessionController::signOut() {
  takePassword();
  settle(identity_.signOut());
}

void AuthSessionController::requestDeviceAuthorization() {
  // A second request during a running one is dropped, so the flag and the failure text belong to
  // one request at a time.
  if (!request_ || requesting_) return;
  requesting_ = true;
  requestFailure_.reset();
  emit changed();
  whenFinishedOn(this, request_(), [this](QFuture<void> finished) {
    try {
      finished.waitForFinished();
    } catch (...) {
      requestFailure_ = kRequestFailed;
    }
    // Reached after success and failure alike, so the button can be enabled again.
    requesting_ = false;
    emit changed();
  });
}

}  // namespace carvelo
