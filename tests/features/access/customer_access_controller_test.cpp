/*
 * Drives the access screen's controller against a fake session, with no real sign-in behind it. A
 * test sets the session's state through the fake's fields, acts through the controller, waits
 * until it is idle, and then compares the session's log of calls and the message, fields and
 * labels the controller offers. The log holds each call as text with its arguments, so what was
 * sent and in which order is checked in one comparison. Tests that need a request still running
 * set holdCalls and must call release() to let it end, and onCall lets a test change the session's
 * state while a call is made. Table tests reuse one controller and one session for all their rows,
 * so they put back at the top of each row whatever could leak from the row before.
 */
#include "features/access/customer_access_controller.h"

#include "core/async/futures.h"
#include "data/hosted/auth_failure.h"
#include "features/access/fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/design_system/design_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace customer_access_controller_test {

using testing::waitUntil;
namespace messages = access_messages;

struct CustomerAccessControllerTest : ::testing::Test {
  // GoogleTest runs SetUp() after the fixture's members are constructed, so the constructors of
  // session and flow cannot count on the application made here.
  void SetUp() override { testing::ensureApplication(); }

  // Fills in and submits whatever form is showing, and returns without waiting. A request may
  // still be running afterwards, which the busy test relies on; other callers follow with
  // waitIdle() before they look at results.
  void signInWith(const QString& email, const QString& password) {
    flow.setText(AccessField::email, email);
    flow.setText(AccessField::password, password);
    flow.submit();
  }
  void waitIdle() {
    waitUntil([&] { return !flow.busy(); });
  }

  // Must stay declared before flow: members are constructed in this order and destroyed in
  // reverse, so the session exists for as long as the controller that was given it.
  testing::FakeWorkspaceAccessSession session;
  CustomerAccessController flow{session};
};

TEST_F(CustomerAccessControllerTest, StartsWithItsDefaults) {
  EXPECT_TRUE(flow.remember());
  // Consent to syncing starts unticked, so a sign-in gives it only when the user has asked for it.
  EXPECT_FALSE(flow.connectAndSync());
  EXPECT_TRUE(flow.passwordHidden());
  EXPECT_FALSE(flow.resetMode());
  EXPECT_FALSE(flow.busy());
  EXPECT_EQ(flow.message(), QString());
  for (AccessField field :
       {AccessField::email, AccessField::password, AccessField::businessName, AccessField::address}) {
    EXPECT_EQ(flow.text(field), QString());
  }
}

TEST_F(CustomerAccessControllerTest, WhatEachModeOffers) {
  struct Row {
    CustomerAccess access;
    bool ready;
    bool needsProfile;
    bool resetMode;
    QList<AccessField> fields;
    const char* primary;
    const char* retry;
    bool signOut;
    bool progress;
  };
  using F = AccessField;
  // Two rows set states against each other. With denied, ready and needsProfile together, the
  // profile form wins over the refusal. With noBusiness and reset mode on, no field appears,
  // because reset mode alters only the sign-in form: signInExpired with it on drops the password
  // and keeps the email.
  const Row rows[] = {
      {CustomerAccess::checking, false, false, false, {}, "", "", false, true},
      {CustomerAccess::login, false, false, false, {F::email, F::password}, "Sign in", "", false, false},
      {CustomerAccess::signInExpired, false, false, true, {F::email}, "Send reset link", "", false, false},
      {CustomerAccess::denied, true, true, false, {F::businessName, F::address}, "Open Dashboard", "", true, false},
      {CustomerAccess::waitingForApproval, false, false, false, {}, "", "Check approval", true, false},
      {CustomerAccess::businessPendingApproval, false, false, false, {}, "", "Check approval", true, false},
      {CustomerAccess::chooseBusiness, false, false, false, {}, "", "", true, false},
      {CustomerAccess::deploymentPending, false, false, false, {}, "", "Try again", true, false},
      {CustomerAccess::noBusiness, false, false, true, {}, "", "Try again", true, false},
  };
  for (const Row& row : rows) {
    session.accessValue = row.access;
    session.ready = row.ready;
    session.needsProfile = row.needsProfile;
    // The controller offers only a toggle and keeps its mode from row to row, so it is flipped
    // just when the row differs: on for signInExpired, off again for denied, on once more for
    // noBusiness.
    if (flow.resetMode() != row.resetMode) flow.toggleResetMode();
    const std::string name = std::to_string(static_cast<int>(row.access));
    EXPECT_EQ(flow.shownFields(), row.fields) << name;
    EXPECT_EQ(flow.primaryLabel(), row.primary) << name;
    EXPECT_EQ(flow.retryLabel(), row.retry) << name;
    EXPECT_EQ(flow.showsSignOut(), row.signOut) << name;
    EXPECT_EQ(flow.showsProgress(), row.progress) << name;
    EXPECT_EQ(flow.showsChooser(), row.access == CustomerAccess::chooseBusiness) << name;
    EXPECT_EQ(flow.showsDeploymentChecks(), row.access == CustomerAccess::deploymentPending) << name;
  }
}

TEST_F(CustomerAccessControllerTest, SignInFormOptionsAndTheResetToggle) {
  session.hostedProduction = true;
  EXPECT_TRUE(flow.showsPasswordOptions());
  EXPECT_TRUE(flow.showsConnectAndSync());
  EXPECT_EQ(flow.resetToggleLabel(), "Forgot password?");
  // A failed retry first puts text on the feedback line; without it, the check that the toggle
  // clears the line would pass with nothing to clear.
  session.failNext = std::make_exception_ptr(std::runtime_error("down"));
  flow.retry();
  waitIdle();
  ASSERT_FALSE(flow.message().isEmpty());
  flow.toggleResetMode();
  EXPECT_EQ(flow.message(), QString()) << "the toggle clears the feedback line";
  EXPECT_EQ(flow.resetToggleLabel(), "Back to sign in");
  EXPECT_FALSE(flow.showsPasswordOptions());
  EXPECT_FALSE(flow.showsConnectAndSync());
  // Hosting is switched off before going back to the sign-in form, so the option missing at the
  // end is due to the hosting alone and not to reset mode, which hides it too.
  session.hostedProduction = false;
  flow.toggleResetMode();
  EXPECT_FALSE(flow.showsConnectAndSync()) << "hosted production only";
}

TEST_F(CustomerAccessControllerTest, FailedChecksSendNothingAndKeepTheTexts) {
  // "ann" fails for having no valid address form and the password for being empty. Both messages
  // are expected at once, so checking does not stop at the first refused field.
  signInWith("ann", "");
  EXPECT_FALSE(flow.busy());
  EXPECT_TRUE(session.calls.isEmpty());
  EXPECT_EQ(flow.fieldMessage(AccessField::email), "Enter your email address.");
  EXPECT_EQ(flow.fieldMessage(AccessField::password), "Enter your password.");
  EXPECT_EQ(flow.text(AccessField::email), "ann");
  // A refused field is checked again as it is mended.
  flow.setText(AccessField::email, "ann@shop.np");
  EXPECT_EQ(flow.fieldMessage(AccessField::email), QString());

  // Turns the form into the business profile. There a name of spaces only counts as missing, while
  // an address left empty is accepted and gets no message.
  session.ready = session.needsProfile = true;
  flow.setText(AccessField::businessName, "  ");
  flow.submit();
  EXPECT_TRUE(session.calls.isEmpty());
  EXPECT_EQ(flow.fieldMessage(AccessField::businessName), "Enter your business name.");
  EXPECT_EQ(flow.fieldMessage(AccessField::address), QString());
}

TEST_F(CustomerAccessControllerTest, ThePasswordIsEmptiedBeforeEveryRequest) {
  QStringList passwordAtCall;
  // Reads the field at the moment the session is called. Looking only after the request would not
  // tell a password emptied beforehand from one emptied when the answer came. The call still
  // carries the full password, so the controller has to take its copy before it clears the field.
  session.onCall = [&](const QString&) { passwordAtCall << flow.text(AccessField::password); };
  signInWith(" ann@shop.np ", " secret ");
  waitIdle();
  // The texts go as typed: the session trims.
  EXPECT_EQ(session.calls, QStringList{"connectCustomer( ann@shop.np ,  secret , remember)"});
  EXPECT_EQ(passwordAtCall, QStringList{""});

  // Also when the request fails, and when "remember" is off.
  flow.setRemember(false);
  session.failNext = std::make_exception_ptr(std::runtime_error("refused"));
  signInWith("ann@shop.np", "again");
  waitIdle();
  EXPECT_EQ(session.calls.last(), "connectCustomer(ann@shop.np, again, forget)");
  EXPECT_EQ(flow.text(AccessField::password), QString());
  EXPECT_EQ(flow.text(AccessField::email), "ann@shop.np");
}

TEST_F(CustomerAccessControllerTest, RefusedCredentialsSayTheyDidNotMatch) {
  // The request ends without an exception here. The controller recognises refused credentials by
  // the session still being at login afterwards; the second half leaves login for checking, and no
  // message appears.
  session.onCall = [&](const QString&) { session.accessValue = CustomerAccess::login; };
  signInWith("ann@shop.np", "wrong");
  waitIdle();
  EXPECT_EQ(flow.message(), messages::kWrongCredentials);

  session.onCall = [&](const QString&) { session.accessValue = CustomerAccess::checking; };
  signInWith("ann@shop.np", "right");
  waitIdle();
  EXPECT_EQ(flow.message(), QString());
}

TEST_F(CustomerAccessControllerTest, BusyDropsASecondActionUntilTheFirstEnds) {
  session.holdCalls = true;
  signInWith("ann@shop.np", "secret");
  ASSERT_TRUE(flow.busy());
  EXPECT_TRUE(flow.showsProgress());
  flow.submit();
  // The first sign-in emptied the password, so the submit above could also have been stopped by
  // the field check. With a password typed again the form is complete, and only the busy state can
  // drop the next submit.
  flow.setText(AccessField::password, "again");
  flow.submit();
  flow.retry();
  flow.signOut();
  flow.toggleResetMode();
  EXPECT_FALSE(flow.resetMode());
  EXPECT_EQ(session.calls.size(), 1);
  session.release();
  waitIdle();
  // Shows that the controller accepts actions again once the first has ended. Calls are still
  // being held, so this one needs a release of its own.
  flow.retry();
  EXPECT_EQ(session.calls.size(), 2);
  session.release();
  waitIdle();
}

TEST_F(CustomerAccessControllerTest, FailuresShowTheirMessage) {
  // The message follows from the type of the exception and, for an AuthException, from its failure
  // code. An unknown account reads the same as a network failure, and an exception of another type
  // falls back to the message about saving.
  const std::pair<std::exception_ptr, QString> rows[] = {
      {std::make_exception_ptr(AuthException(AuthFailure::invalidCredentials)), messages::kCheckEmail},
      {std::make_exception_ptr(AuthException(AuthFailure::throttled)), messages::kThrottled},
      {std::make_exception_ptr(AuthException(AuthFailure::network)), messages::kRequestFailed},
      {std::make_exception_ptr(AuthException(AuthFailure::accountNotFound)), messages::kRequestFailed},
      {std::make_exception_ptr(std::runtime_error("Setup unavailable")), messages::kSaveFailed},
  };
  for (const auto& [failure, message] : rows) {
    session.failNext = failure;
    flow.signOut();
    waitIdle();
    EXPECT_EQ(flow.message(), message);
  }
  // The next action starts with the line cleared.
  session.holdCalls = true;
  // The call is held so that the line is read while the action runs: it must be cleared at the
  // start, not when the action succeeds.
  flow.retry();
  EXPECT_EQ(flow.message(), QString());
  session.release();
  waitIdle();
}

TEST_F(CustomerAccessControllerTest, PasswordResetConfirmsAndStaysInResetMode) {
  flow.toggleResetMode();
  flow.setText(AccessField::email, "ann@shop.np ");
  flow.submit();
  waitIdle();
  EXPECT_EQ(session.calls, QStringList{"sendPasswordReset(ann@shop.np )"});
  EXPECT_EQ(flow.message(), messages::kResetSent);
  EXPECT_TRUE(flow.resetMode());

  session.failNext = std::make_exception_ptr(AuthException(AuthFailure::throttled));
  // Sends again without typing, which works because the address stays in the field after a reset;
  // an emptied field would be refused before any request.
  flow.submit();
  waitIdle();
  EXPECT_EQ(flow.message(), messages::kThrottled);
}

TEST_F(CustomerAccessControllerTest, ConnectAndSyncGivesConsentOnceWhenTheWorkspaceWaitsForIt) {
  struct Row {
    bool hosted;
    bool ticked;
    CustomerAccess after;
    QStringList calls;
  };
  const QString signIn = "connectCustomer(ann@shop.np, secret, remember)";
  // Consent follows the sign-in only if the app is hosted production, the box is ticked and the
  // session ends at deploymentPending. The first row meets all three and connects once more after
  // consenting; each later row breaks one condition and stops at the sign-in.
  const Row rows[] = {
      {true, true, CustomerAccess::deploymentPending, {signIn, "setConsent(true)", "connectCustomer()"}},
      {true, false, CustomerAccess::deploymentPending, {signIn}},
      {true, true, CustomerAccess::checking, {signIn}},
      {false, true, CustomerAccess::deploymentPending, {signIn}},
  };
  for (const Row& row : rows) {
    session.calls.clear();
    session.accessValue = CustomerAccess::login;
    session.hostedProduction = row.hosted;
    flow.setConnectAndSync(row.ticked);
    session.onCall = [&](const QString& call) {
      // Matches only the sign-in with an address. The plain connectCustomer() that follows consent
      // leaves the session at deploymentPending, so a controller that gave consent again on seeing
      // that state would make the list of calls longer.
      if (call.startsWith("connectCustomer(ann")) session.accessValue = row.after;
    };
    signInWith("ann@shop.np", "secret");
    waitIdle();
    EXPECT_EQ(session.calls, row.calls) << row.hosted << row.ticked;
  }
}

// A device still to be approved ends its sign-in waiting for the approval;
// the tick counts once the approved device waits for consent.
TEST_F(CustomerAccessControllerTest, ConsentTickedAtSignInIsGivenOnceTheApprovedDeviceWaitsForIt) {
  struct Row {
    const char* what;
    bool ticked;
    bool givenAlready;
    bool recheckOnScreen;
    QStringList after;
  };
  const QStringList givesConsent = {"setConsent(true)", "connectCustomer()"};
  // The first two rows differ in who notices the approval. When the session moves by itself, only
  // the consent and its connect are logged; through "Check approval" the screen's own
  // connectCustomer() comes first, which makes three calls.
  const Row rows[] = {
      {"the root's own re-check", true, false, false, givesConsent},
      {"\"Check approval\"", true, false, true, QStringList{"connectCustomer()"} + givesConsent},
      {"not ticked", false, false, false, {}},
      {"consent already given", true, true, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    session.calls.clear();
    session.accessValue = CustomerAccess::login;
    session.hostedProduction = true;
    session.consent = row.givenAlready;
    flow.setConnectAndSync(row.ticked);
    session.onCall = [&](const QString& call) {
      if (call.startsWith("connectCustomer(ann")) session.accessValue = CustomerAccess::waitingForApproval;
      // Plays the approval: the first plain connect moves the waiting device on to
      // deploymentPending. The connect after consent finds that state already and changes nothing.
      if (call == "connectCustomer()" && session.accessValue == CustomerAccess::waitingForApproval) {
        session.accessValue = CustomerAccess::deploymentPending;
      }
    };
    signInWith("ann@shop.np", "secret");
    waitIdle();
    ASSERT_EQ(session.calls, QStringList{"connectCustomer(ann@shop.np, secret, remember)"});
    // Drops the sign-in from the log, so that the final comparison covers only what the approval
    // set off.
    session.calls.clear();

    if (row.recheckOnScreen) {
      flow.retry();
    } else {
      session.set(CustomerAccess::deploymentPending);
    }
    // Comes before waitIdle(), which looks only at the busy state: a follow-up that has not begun
    // yet leaves the controller idle, and waiting for that alone could end too early.
    testing::settle();
    waitIdle();
    // Given once: the next change of the session asks nothing more.
    emit session.changed();
    testing::settle();
    waitIdle();
    EXPECT_EQ(session.calls, row.after);
  }
}

TEST_F(CustomerAccessControllerTest, ConsentTickedAtSignInIsNotGivenAfterSigningOut) {
  session.hostedProduction = true;
  flow.setConnectAndSync(true);
  session.onCall = [&](const QString& call) {
    if (call.startsWith("connectCustomer(ann")) session.accessValue = CustomerAccess::waitingForApproval;
  };
  signInWith("ann@shop.np", "secret");
  waitIdle();
  flow.signOut();
  waitIdle();
  // Reaches the very state that would have set off the ticked consent. Signing out must have
  // dropped the tick's pending effect, so no setConsent(true) may follow signOut() in the log.
  session.set(CustomerAccess::deploymentPending);
  testing::settle();
  waitIdle();
  EXPECT_EQ(session.calls,
            (QStringList{"connectCustomer(ann@shop.np, secret, remember)", "sendWaitingOperations()", "signOut()"}));
}

TEST_F(CustomerAccessControllerTest, ConsentMayChangeOnlyWhenTheSessionAllowsIt) {
  struct Row {
    CustomerAccess access;
    bool connecting;
    bool settable;
    bool enabled;
  };
  // Changing consent takes deploymentPending, no connection in progress and a session that lets it
  // be set. The first row has all three, and each other row lacks exactly one.
  const Row rows[] = {
      {CustomerAccess::deploymentPending, false, true, true},
      {CustomerAccess::deploymentPending, true, true, false},
      {CustomerAccess::deploymentPending, false, false, false},
      {CustomerAccess::denied, false, true, false},
  };
  for (const Row& row : rows) {
    session.calls.clear();
    session.accessValue = row.access;
    session.flowRunning = row.connecting;
    session.consentSettable = row.settable;
    EXPECT_EQ(flow.consentEnabled(), row.enabled);
    // Called in the disabled rows as well: the action itself has to refuse, and not just report
    // through consentEnabled() that it is unavailable.
    flow.changeConsent(true);
    waitIdle();
    EXPECT_EQ(session.calls, row.enabled ? QStringList{"setConsent(true)"} : QStringList{});
  }
  session.accessValue = CustomerAccess::deploymentPending;
  session.flowRunning = false;
  session.consentSettable = true;
  session.holdCalls = true;
  flow.changeConsent(false);
  EXPECT_FALSE(flow.consentEnabled()) << "not while busy";
  session.release();
  waitIdle();
  EXPECT_EQ(session.calls.last(), "setConsent(false)");
}

TEST_F(CustomerAccessControllerTest, ProfileSavesTheTypedTextsAndKeepsThemWhenRefused) {
  session.accessValue = CustomerAccess::checking;
  session.ready = session.needsProfile = true;
  flow.setText(AccessField::businessName, " Ann Pharmacy ");
  flow.setText(AccessField::address, "Thamel");
  // Unlike the password, the profile texts must survive a failed request, spaces included, so the
  // user can submit again without retyping them.
  session.failNext = std::make_exception_ptr(std::runtime_error("Setup unavailable"));
  flow.submit();
  waitIdle();
  EXPECT_EQ(session.calls, QStringList{"completeOnboarding( Ann Pharmacy , Thamel)"});
  EXPECT_EQ(flow.message(), messages::kSaveFailed);
  EXPECT_EQ(flow.text(AccessField::businessName), " Ann Pharmacy ");
  EXPECT_EQ(flow.text(AccessField::address), "Thamel");
}

TEST_F(CustomerAccessControllerTest, ActionsCallTheSession) {
  session.accessValue = CustomerAccess::chooseBusiness;
  flow.chooseBusiness("shop-2");
  waitIdle();
  flow.retry();
  waitIdle();
  // Signing out makes two calls: the operations still waiting are sent first, while the session is
  // signed in, and only then does signOut() follow.
  flow.signOut();
  waitIdle();
  EXPECT_EQ(session.calls,
            (QStringList{"selectBusiness(shop-2)", "connectCustomer()", "sendWaitingOperations()", "signOut()"}));
  // Nothing to submit without a form.
  flow.submit();
  EXPECT_EQ(session.calls.size(), 4);
}

TEST_F(CustomerAccessControllerTest, ASignOutWithWorkStillWaitingAsksFirst) {
  session.accessValue = CustomerAccess::unavailable;
  session.waiting = 2;
  for (const bool signOutAnyway : {false, true}) {
    SCOPED_TRACE(signOutAnyway);
    session.calls.clear();
    QStringList asked;
    // Set anew each time round because it captures this iteration's list and answer. The answer is
    // a future, so the sign-out continues only once it is there.
    flow.setAskToSignOut([&](const QString& question) {
      asked.append(question);
      return readyFuture(signOutAnyway);
    });
    flow.signOut();
    waitIdle();
    EXPECT_EQ(asked, QStringList{"2 changes made on this device have not reached the shop service yet. They stay on "
                                 "this device and are sent when you sign in here again."});
    QStringList calls{"sendWaitingOperations()"};
    // Declining still leaves the attempt to send in the log, since the question comes after it,
    // but the session is not signed out. Neither answer counts as a failure, so the message stays
    // empty.
    if (signOutAnyway) calls.append("signOut()");
    EXPECT_EQ(session.calls, calls);
    EXPECT_EQ(flow.message(), QString());
  }
}

TEST_F(CustomerAccessControllerTest, AnActionEndingAfterTheScreenWentAwayTouchesNothing) {
  session.holdCalls = true;
  auto gone = std::make_unique<CustomerAccessController>(session);
  gone->retry();
  // Destroys the controller while its call is still held. When release() ends the call, whatever
  // was to run afterwards must notice that the controller is gone, or it would use freed memory;
  // settle() gives it the chance to run before the test ends.
  gone.reset();
  session.release();
  testing::settle();
  EXPECT_EQ(session.calls, QStringList{"connectCustomer()"});
}

}  // namespace customer_access_controller_test
}  // namespace carvelo
