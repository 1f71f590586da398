/*
 * Drives the sign-out flow of a customer account controller against a scripted session. A press
 * first asks the session to send its waiting work; with nothing left it goes straight on to sign
 * out, otherwise a question handler set by the page decides. The controller reports progress
 * through busy() and signOutFailed(), which the tests read between steps. Most tests keep the
 * session's sign-out call open, so they have to release it before busy() can clear, and they wait
 * for that by running events.
 */
#include "features/access/customer_account_controller.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "fake_workspace_access_session.h"
#include "support/pending_result.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo {
namespace customer_account_controller_test {

class CustomerAccountControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    // Only calls such as signOut() are kept open by this; the count from sendWaitingOperations()
    // is answered at once, so a press with nothing waiting gets as far as a held signOut() before
    // it returns.
    session_->holdCalls = true;
  }

  // Must stay declared before account_, whose initialiser reads it; members are built in
  // declaration order.
  std::shared_ptr<testing::FakeWorkspaceAccessSession> session_ =
      std::make_shared<testing::FakeWorkspaceAccessSession>();
  CustomerAccountController account_{session_};
};

std::exception_ptr cleanupFailure() {
  return std::make_exception_ptr(StateError(QStringLiteral("The secure store is unavailable.")));
}

TEST_F(CustomerAccountControllerTest, AFailedSignOutIsShownUntilTheNextAttemptStarts) {
  // Whether the retry fails too decides what is shown after it.
  for (const bool retryFails : {true, false}) {
    SCOPED_TRACE(retryFails);
    // A fresh controller for each round, so no failure carries over from the one before. The
    // session is shared and keeps recording.
    CustomerAccountController account(session_);
    account.signOut();
    EXPECT_TRUE(account.busy());
    session_->release(cleanupFailure());
    testing::waitUntil([&] { return !account.busy(); });
    EXPECT_TRUE(account.signOutFailed());

    account.signOut();
    // The failure goes at once, before the retry has an answer.
    EXPECT_FALSE(account.signOutFailed());
    EXPECT_TRUE(account.busy());
    // A null exception lets the held call finish normally, so the same line serves both outcomes.
    session_->release(retryFails ? cleanupFailure() : nullptr);
    testing::waitUntil([&] { return !account.busy(); });
    EXPECT_EQ(account.signOutFailed(), retryFails);
  }
  // Two rounds with a first try and a retry each make 2 * 2 = 4 calls.
  EXPECT_EQ(session_->calls.count(QStringLiteral("signOut()")), 4);
}

TEST_F(CustomerAccountControllerTest, ASecondPressWhileSigningOutStartsNothing) {
  account_.signOut();
  account_.signOut();
  EXPECT_EQ(session_->calls, (QStringList{QStringLiteral("sendWaitingOperations()"), QStringLiteral("signOut()")}));
  // One held call, although two were recorded, because the count is not held. A second press that
  // got through would add to both.
  EXPECT_EQ(session_->heldCalls(), 1);
  session_->release();
  testing::waitUntil([&] { return !account_.busy(); });
  EXPECT_FALSE(account_.signOutFailed());
}

TEST_F(CustomerAccountControllerTest, WorkStillWaitingAfterItWasSentIsNamedAndTheUserChooses) {
  struct Case {
    const char* what;
    // What still waits once the session sent what it could; none: not counted.
    std::optional<std::int64_t> waiting;
    bool signOutAnyway;
    QString question;  // empty: none asked
    bool signsOut;
  };
  const Case cases[] = {
      {"nothing waits", 0, false, {}, true},
      {"one change, the user stays", 1, false,
       QStringLiteral("1 change made on this device has not reached the shop service yet. It stays on this device "
                      "and is sent when you sign in here again."),
       false},
      {"three changes, signed out anyway", 3, true,
       QStringLiteral("3 changes made on this device have not reached the shop service yet. They stay on this "
                      "device and are sent when you sign in here again."),
       true},
      {"not counted, the user stays", std::nullopt, false,
       QStringLiteral("Changes made on this device may not have reached the shop service yet. They stay on this "
                      "device and are sent when you sign in here again."),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A session of its own for each case, with holdCalls left off, so a sign-out completes without
    // a release and the recorded calls start empty.
    auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
    session->waiting = c.waiting;
    CustomerAccountController account(session);
    QStringList asked;
    account.setAskToSignOut([&](const QString& question) {
      asked.append(question);
      return readyFuture(c.signOutAnyway);
    });
    account.signOut();
    testing::waitUntil([&] { return !account.busy(); });
    // Comparing the whole list also proves that the question is asked no more than once.
    EXPECT_EQ(asked, c.question.isEmpty() ? QStringList() : QStringList{c.question});
    // The sending comes first in every case, since what still waits afterwards decides whether to
    // ask.
    QStringList calls{QStringLiteral("sendWaitingOperations()")};
    if (c.signsOut) calls.append(QStringLiteral("signOut()"));
    EXPECT_EQ(session->calls, calls);
    // Holds for the uncounted case too: there the session's future fails, yet this leads to the
    // vaguer question and not to a failed sign-out. Choosing to stay is no failure either.
    EXPECT_FALSE(account.signOutFailed());
  }
}

TEST_F(CustomerAccountControllerTest, WhileTheQuestionIsOpenThePageIsBusyAndWithoutOneTheUserStays) {
  session_->waiting = 2;
  testing::PendingResult<bool> answer;
  account_.setAskToSignOut([&](const QString&) { return answer.future(); });
  account_.signOut();
  EXPECT_TRUE(account_.busy());
  account_.signOut();
  // The second press adds nothing: the work is not sent again while the answer is open.
  EXPECT_EQ(session_->calls, QStringList{QStringLiteral("sendWaitingOperations()")});
  answer.complete(true);
  // The sign-out has to have reached the session before release(), which asserts that a call is
  // held.
  testing::waitUntil([&] { return session_->heldCalls() == 1; });
  session_->release();
  testing::waitUntil([&] { return !account_.busy(); });
  EXPECT_EQ(session_->calls.count(QStringLiteral("signOut()")), 1);

  // No question handler is set here and two changes still wait, so the controller takes the
  // silence as staying: the count of sign-outs remains 1 from the part above.
  CustomerAccountController unasked(session_);
  unasked.signOut();
  testing::waitUntil([&] { return !unasked.busy(); });
  EXPECT_EQ(session_->calls.count(QStringLiteral("signOut()")), 1);
  EXPECT_FALSE(unasked.signOutFailed());
}

TEST_F(CustomerAccountControllerTest, AnAnswerAfterThePageIsGoneChangesNothing) {
  auto account = std::make_unique<CustomerAccountController>(session_);
  int changes = 0;
  QObject::connect(account.get(), &CustomerAccountController::changed, [&] { ++changes; });
  account->signOut();
  // Going busy is the one change announced so far; the sign-out is still held.
  EXPECT_EQ(changes, 1);
  account.reset();
  // The session outlives the controller and fails the call it left open. The continuation must not
  // touch the destroyed object, and settling the events gives a late one the chance to run.
  session_->release(cleanupFailure());
  testing::settleEvents();
  EXPECT_EQ(changes, 1);
}

}  // namespace customer_account_controller_test
}  // namespace carvelo
