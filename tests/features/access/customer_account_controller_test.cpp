#include "features/access/customer_account_controller.h"

#include "core/support/errors.h"
#include "fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace customer_account_controller_test {

class CustomerAccountControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    session_->holdCalls = true;
  }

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
    session_->release(retryFails ? cleanupFailure() : nullptr);
    testing::waitUntil([&] { return !account.busy(); });
    EXPECT_EQ(account.signOutFailed(), retryFails);
  }
  EXPECT_EQ(session_->calls.count(QStringLiteral("signOut()")), 4);
}

TEST_F(CustomerAccountControllerTest, ASecondPressWhileSigningOutStartsNothing) {
  account_.signOut();
  account_.signOut();
  EXPECT_EQ(session_->calls, QStringList{QStringLiteral("signOut()")});
  EXPECT_EQ(session_->heldCalls(), 1);
  session_->release();
  testing::waitUntil([&] { return !account_.busy(); });
  EXPECT_FALSE(account_.signOutFailed());
}

TEST_F(CustomerAccountControllerTest, AnAnswerAfterThePageIsGoneChangesNothing) {
  auto account = std::make_unique<CustomerAccountController>(session_);
  int changes = 0;
  QObject::connect(account.get(), &CustomerAccountController::changed, [&] { ++changes; });
  account->signOut();
  EXPECT_EQ(changes, 1);
  account.reset();
  session_->release(cleanupFailure());
  testing::settleEvents();
  EXPECT_EQ(changes, 1);
}

}  // namespace customer_account_controller_test
}  // namespace carvelo
