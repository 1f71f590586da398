/*
 * Derives what the access screen shows from the session's state plus a few local choices, and runs
 * the user's actions against the session. The display answers are worked out afresh on every call,
 * so a changed signal is all a view needs to read them again. An action is a list of steps given
 * to run; runFrom starts each step after the one before it has finished, and finish puts the
 * outcome in message_ and frees the controller for the next action. busy_ guards that whole path.
 * A sync consent ticked at sign-in may outlast its action in consentHeld_, and giveHeldConsent
 * spends it later.
 */
#include "features/access/customer_access_controller.h"

#include "app/access_action_failure.h"
#include "core/async/futures.h"
#include "core/support/errors.h"

#include <optional>
#include <utility>

namespace carvelo {

namespace {

// A step must return a future even when it has no work; a finished one lets runFrom go straight
// on.
QFuture<void> nothingToWaitFor() { return QtFuture::makeReadyFuture(); }

}  // namespace

CustomerAccessController::CustomerAccessController(WorkspaceAccessSession& session, QString accessRequestAddress,
                                                   QObject* parent)
    : QObject(parent), session_(session), accessRequestAddress_(std::move(accessRequestAddress)) {
  // Passing the session's signal on gives the screen one signal for both the session's changes and
  // the controller's own.
  connect(&session_, &WorkspaceAccessSession::changed, this, &CustomerAccessController::changed);
  // Queued: the session's actions are not started from inside its own notification.
  connect(&session_, &WorkspaceAccessSession::changed, this, &CustomerAccessController::giveHeldConsent,
          Qt::QueuedConnection);
}

CustomerAccessController::~CustomerAccessController() = default;

AccessDisplayMode CustomerAccessController::displayMode() const {
  return accessDisplayMode(session_.workspaceReady(), session_.needsBusinessProfile(), session_.access());
}

AccessHeading CustomerAccessController::heading() const {
  return accessHeading(displayMode(), session_.access(), resetMode_, accessRequestAddress_);
}

bool CustomerAccessController::showsProgress() const { return busy_ || displayMode() == AccessDisplayMode::checking; }

// checkFields walks this same list, so a field that is not on screen cannot block a submit. In
// reset mode the password is left out, and an empty one does not stop the reset request.
QList<AccessField> CustomerAccessController::shownFields() const {
  switch (displayMode()) {
    case AccessDisplayMode::profile:
      return {AccessField::businessName, AccessField::address};
    case AccessDisplayMode::signInForm:
      if (resetMode_) return {AccessField::email};
      return {AccessField::email, AccessField::password};
    case AccessDisplayMode::checking:
    case AccessDisplayMode::stateView:
      return {};
  }
  return {};
}

bool CustomerAccessController::showsPasswordOptions() const {
  return displayMode() == AccessDisplayMode::signInForm && !resetMode_;
}

bool CustomerAccessController::showsConnectAndSync() const {
  // connectAndSync_ keeps its value while the box is hidden, which is why signInSteps tests
  // isHostedProduction again.
  return showsPasswordOptions() && session_.isHostedProduction();
}

QString CustomerAccessController::primaryLabel() const {
  switch (displayMode()) {
    case AccessDisplayMode::profile:
      return QStringLiteral("Open Dashboard");
    case AccessDisplayMode::signInForm:
      return resetMode_ ? QStringLiteral("Send reset link") : QStringLiteral("Sign in");
    case AccessDisplayMode::checking:
    case AccessDisplayMode::stateView:
      return {};
  }
  return {};
}

QString CustomerAccessController::resetToggleLabel() const {
  if (displayMode() != AccessDisplayMode::signInForm) return {};
  return resetMode_ ? QStringLiteral("Back to sign in") : QStringLiteral("Forgot password?");
}

bool CustomerAccessController::showsChooser() const {
  return displayMode() == AccessDisplayMode::stateView && session_.access() == CustomerAccess::chooseBusiness;
}

bool CustomerAccessController::showsDeploymentChecks() const {
  return displayMode() == AccessDisplayMode::stateView && session_.access() == CustomerAccess::deploymentPending;
}

bool CustomerAccessController::consentEnabled() const {
  return showsDeploymentChecks() && !busy_ && !session_.connecting() && session_.canSetConsent();
}

QString CustomerAccessController::deviceIdText() const {
  if (displayMode() != AccessDisplayMode::stateView || session_.access() != CustomerAccess::waitingForApproval) {
    return {};
  }
  const std::optional<QString> deviceId = session_.deviceId();
  // Without an id the text is empty, and the screen hides the label for it.
  return deviceId ? QStringLiteral("This device: ") + *deviceId : QString();
}

QString CustomerAccessController::retryLabel() const {
  if (displayMode() != AccessDisplayMode::stateView) return {};
  switch (session_.access()) {
    case CustomerAccess::chooseBusiness:
      // Picking a business is itself the way on from this state, so no retry button is offered.
      return {};
    case CustomerAccess::waitingForApproval:
    case CustomerAccess::businessPendingApproval:
      return QStringLiteral("Check approval");
    default:
      return QStringLiteral("Try again");
  }
}

bool CustomerAccessController::showsSignOut() const {
  const AccessDisplayMode mode = displayMode();
  return mode == AccessDisplayMode::profile || mode == AccessDisplayMode::stateView;
}

bool CustomerAccessController::showsSupportDetails() const {
  return displayMode() == AccessDisplayMode::stateView && !session_.supportDetails().isEmpty();
}

QString CustomerAccessController::supportDetailsLabel() const {
  return supportDetailsOpen_ ? QStringLiteral("Hide details for support") : QStringLiteral("Show details for support");
}

QString CustomerAccessController::supportDetailsText() const {
  return session_.supportDetails().join(QLatin1Char('\n'));
}

void CustomerAccessController::toggleSupportDetails() {
  supportDetailsOpen_ = !supportDetailsOpen_;
  emit changed();
}

void CustomerAccessController::setText(AccessField field, const QString& text) {
  // An absent field reads as empty, so setting an empty text on an untouched field counts as no
  // change.
  if (texts_.value(field) == text) return;
  texts_[field] = text;
  // A field refused at the last submit is checked again as it is mended.
  if (!fieldMessages_.value(field).isEmpty()) {
    fieldMessages_[field] = accessFieldMessage(field, text);
    emit changed();
  }
}

void CustomerAccessController::setRemember(bool on) {
  // The equality test also ends the round trip from the screen: its refresh sets the check box,
  // the box reports the value back, and nothing is emitted again.
  if (busy_ || remember_ == on) return;
  remember_ = on;
  emit changed();
}

void CustomerAccessController::setConnectAndSync(bool on) {
  if (busy_ || connectAndSync_ == on) return;
  connectAndSync_ = on;
  emit changed();
}

void CustomerAccessController::togglePasswordHidden() {
  if (busy_) return;
  passwordHidden_ = !passwordHidden_;
  emit changed();
}

void CustomerAccessController::toggleResetMode() {
  if (busy_) return;
  resetMode_ = !resetMode_;
  // A message about one form would mislead on the other. The typed texts stay, so the email
  // carries over.
  message_.clear();
  emit changed();
}

bool CustomerAccessController::checkFields() {
  bool holds = true;
  // Starting from an empty map drops messages left by another form's fields. The loop does not
  // stop at the first problem, so all of them show together.
  fieldMessages_.clear();
  for (AccessField field : shownFields()) {
    const QString message = accessFieldMessage(field, texts_.value(field));
    if (!message.isEmpty()) {
      fieldMessages_.insert(field, message);
      holds = false;
    }
  }
  emit changed();
  return holds;
}

void CustomerAccessController::submit() {
  if (busy_) return;
  // Read once, before checkFields and passwordTaken emit signals, so the guard and the branch
  // below agree on the same mode.
  const AccessDisplayMode mode = displayMode();
  if (mode != AccessDisplayMode::profile && mode != AccessDisplayMode::signInForm) return;
  // Comes before the password is taken: with a missing email, for example, the user mends that
  // field and the typed password is still there.
  if (!checkFields()) return;
  // The password never outlives its submission in the field, whatever the answer.
  const QString password = std::exchange(texts_[AccessField::password], QString());
  // The stored text is already empty here; the screen clears its own input on this signal. This
  // happens for the profile and reset forms too.
  emit passwordTaken();

  if (mode == AccessDisplayMode::profile) {
    run({[this, name = text(AccessField::businessName), address = text(AccessField::address)] {
      return session_.completeOnboarding(name, address);
    }});
  } else if (resetMode_) {
    // The second step runs only if the request succeeded, and finish leaves its message in place
    // because it gets no failure text.
    run({[this, email = text(AccessField::email)] { return session_.sendPasswordReset(email); },
         [this] {
           message_ = access_messages::kResetSent;
           return nothingToWaitFor();
         }});
  } else {
    run(signInSteps(password));
  }
}

QList<CustomerAccessController::Step> CustomerAccessController::signInSteps(const QString& password) {
  // std::function copies what a step captures. Through the shared pointers all copies see one
  // password and one flag, so emptying the password in the first step empties it for each of them.
  auto secret = std::make_shared<QString>(password);
  auto consentAsked = std::make_shared<bool>(false);
  // Set anew at each sign-in, so signing in without the tick also drops a consent held from an
  // earlier one. If the device must be approved first, the flag stays set after these steps end.
  consentHeld_ = session_.isHostedProduction() && connectAndSync_;
  return {
      [this, email = text(AccessField::email), secret, remember = remember_] {
        QFuture<void> started = session_.connectCustomer({.email = email, .password = *secret, .remember = remember});
        // Held no longer than the request needs it.
        *secret = QString();
        return started;
      },
      // A device the user asked to sync gives its consent as soon as the
      // workspace waits for it, and checks the access again once.
      [this, consentAsked] {
        if (!consentHeld_ || session_.access() != CustomerAccess::deploymentPending) return nothingToWaitFor();
        // Cleared before the request, so the giveHeldConsent call in finish does not ask a second
        // time.
        consentHeld_ = false;
        *consentAsked = true;
        return session_.setConsent(true);
      },
      [this, consentAsked] { return *consentAsked ? session_.connectCustomer() : nothingToWaitFor(); },
      // The session turns refused credentials into the sign-in state.
      [this] {
        if (session_.access() == CustomerAccess::login) message_ = access_messages::kWrongCredentials;
        return nothingToWaitFor();
      },
  };
}

void CustomerAccessController::retry() {
  run({[this] { return session_.connectCustomer(); }});
}

void CustomerAccessController::signOut() {
  // run would drop the action by itself, but without this test a sign-out refused while busy would
  // already have lost the held consent.
  if (busy_) return;
  consentHeld_ = false;
  run({[this] { return signOutSendingWaitingWork(*this, session_, ask_); }});
}

void CustomerAccessController::chooseBusiness(const QString& shopId) {
  run({[this, shopId] { return session_.selectBusiness(shopId); }});
}

void CustomerAccessController::changeConsent(bool given) {
  if (!consentEnabled()) return;
  run({[this, given] { return session_.setConsent(given); }});
}

QString CustomerAccessController::failureMessage(const std::exception_ptr& failure) {
  switch (accessActionFailureOf(failure)) {
    case AccessActionFailure::invalidCredentials:
      return access_messages::kCheckEmail;
    case AccessActionFailure::throttled:
      return access_messages::kThrottled;
    case AccessActionFailure::identity:
      return access_messages::kRequestFailed;
    case AccessActionFailure::other:
      return access_messages::kSaveFailed;
  }
  return access_messages::kSaveFailed;
}

// Listeners hear of the busy state before the first step starts, so the screen can disable its
// inputs and show progress first.
void CustomerAccessController::run(QList<Step> steps) {
  if (busy_) return;
  busy_ = true;
  message_.clear();
  emit changed();
  runFrom(std::make_shared<QList<Step>>(std::move(steps)), 0);
}

// Moves through the list by calling itself from each future's continuation; the shared pointer
// keeps the list alive in between. With two steps it runs index 0, then 1, and at 2, the list's
// size, it finishes without a failure.
void CustomerAccessController::runFrom(std::shared_ptr<QList<Step>> steps, qsizetype index) {
  if (index == steps->size()) {
    finish({});
    return;
  }
  QFuture<void> started;
  // A step can throw before it has a future to return; that ends the action just as a failed
  // future does.
  try {
    started = steps->at(index)();
  } catch (...) {
    finish(failureMessage(std::current_exception()));
    return;
  }
  // Nothing runs on once the screen is gone.
  whenFinishedOn(this, started, [this, steps, index](QFuture<void> done) {
    try {
      // The future is already finished, so this does not block; it rethrows the exception the
      // future carries. A cancelled future without one would pass silently, hence the next test.
      done.waitForFinished();
      if (done.isCanceled()) throw StateError(QStringLiteral("The operation was cancelled."));
    } catch (...) {
      finish(failureMessage(std::current_exception()));
      return;
    }
    runFrom(steps, index + 1);
  });
}

void CustomerAccessController::finish(const QString& failure) {
  // An empty failure keeps a message that a step has set, such as the one for wrong credentials.
  if (!failure.isEmpty()) message_ = failure;
  // Must precede giveHeldConsent, which does nothing while an action is marked as running.
  busy_ = false;
  emit changed();
  giveHeldConsent();
}

// A device that waited for its approval reaches the deployment view only
// after the sign-in ended, through "Check approval" or the root's own
// re-check: the tick given at sign-in counts then.
void CustomerAccessController::giveHeldConsent() {
  if (!consentHeld_ || busy_ || session_.connecting() || session_.access() != CustomerAccess::deploymentPending ||
      !session_.canSetConsent()) {
    return;
  }
  // Cleared before run, whose finish calls this method again; a flag still set could start the
  // same request over. A failed attempt is therefore not repeated by itself.
  consentHeld_ = false;
  if (session_.consentGiven()) return;
  // Checking the access again after the consent lets the session move on from the pending state.
  run({[this] { return session_.setConsent(true); }, [this] { return session_.connectCustomer(); }});
}

}  // namespace carvelo
