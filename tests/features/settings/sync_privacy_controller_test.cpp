/*
 * Tests the controller behind the privacy card without any widgets. A withdrawal first asks a
 * question, then stores the refused consent through the session, then runs the session's connect
 * flow, and it counts as busy until that has ended. The fake session records its calls and can
 * hold them, which lets a test stop between two steps and look at the state there. The question is
 * a future that the fixture answers at once or leaves open.
 */
#include "features/settings/sync_privacy_controller.h"

#include "core/support/errors.h"
#include "features/access/fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <memory>
#include <optional>

namespace carvelo {
namespace sync_privacy_controller_test {

using testing::waitUntil;

class SyncPrivacyControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    session_->consent = true;
    session_->consentStore = true;
    // The session clears the consent before it writes, and says so.
    session_->onCall = [this](const QString& call) {
      if (call == QStringLiteral("setConsent(false)")) {
        session_->consent = false;
        emit session_->changed();
      }
    };
  }

  // The next question is answered with `answer`; none leaves it open.
  void answerNext(std::optional<bool> answer) { answer_ = answer; }

  // Must stay declared before privacy_, which is constructed from it.
  std::shared_ptr<testing::FakeWorkspaceAccessSession> session_ =
      std::make_shared<testing::FakeWorkspaceAccessSession>();
  int questions_ = 0;
  std::optional<bool> answer_ = true;
  // With an answer set, the future returned is already finished. Without one, the promise is kept
  // in open_, so the question stays open until the test drops it.
  SyncPrivacyController privacy_{session_, [this] {
                                   ++questions_;
                                   auto promise = std::make_shared<QPromise<bool>>();
                                   promise->start();
                                   if (answer_) {
                                     promise->addResult(*answer_);
                                     promise->finish();
                                   } else {
                                     open_ = promise;
                                   }
                                   return promise->future();
                                 }};
  std::shared_ptr<QPromise<bool>> open_;
};

TEST_F(SyncPrivacyControllerTest, TheBadgeFollowsTheConsentAndTheConnection) {
  struct Case {
    bool consent;
    bool offline;
    QString text;
    StatusTone tone;
  };
  // The connection matters only while consent is given. With consent withdrawn, online and offline
  // give the same text and tone.
  for (const Case& c :
       {Case{true, true, QStringLiteral("Offline \u00b7 will sync when reconnected"), StatusTone::warning},
        Case{true, false, QStringLiteral("Synchronization on"), StatusTone::positive},
        Case{false, false, QStringLiteral("Synchronization off"), StatusTone::warning},
        Case{false, true, QStringLiteral("Synchronization off"), StatusTone::warning}}) {
    // No changed signal is sent here, so the controller has to read the session at the time of
    // asking and not keep a copy.
    session_->consent = c.consent;
    session_->offlineValue = c.offline;
    EXPECT_EQ(privacy_.badgeText(), c.text);
    EXPECT_EQ(privacy_.badgeTone(), c.tone) << c.text.toStdString();
    EXPECT_EQ(privacy_.showsWithdraw(), c.consent);
  }
}

TEST_F(SyncPrivacyControllerTest, TheShopAndDeviceLinesSayWhenThereIsNone) {
  EXPECT_EQ(privacy_.shopLine(), "Shop: \u2014");
  EXPECT_EQ(privacy_.deviceLine(), "This device: \u2014");
  session_->openShopId = QStringLiteral("shop-a");
  session_->deviceIdValue = QStringLiteral("device-7");
  EXPECT_EQ(privacy_.shopLine(), "Shop: shop-a");
  EXPECT_EQ(privacy_.deviceLine(), "This device: device-7");
}

TEST_F(SyncPrivacyControllerTest, AConfirmedWithdrawalStoresTheConsentThenRunsTheAccessFlow) {
  // Held calls stay unfinished until release(), which makes the state between the two steps
  // observable.
  session_->holdCalls = true;
  session_->offlineValue = true;
  privacy_.withdraw();
  EXPECT_EQ(questions_, 1);
  // Although the answer is ready, it reaches the controller through the event loop, so busy does
  // not have to be true right after withdraw().
  waitUntil([&] { return privacy_.busy(); });
  EXPECT_FALSE(privacy_.withdrawEnabled());
  // Single flight: a second press asks nothing and starts nothing.
  privacy_.withdraw();
  EXPECT_EQ(questions_, 1);
  EXPECT_EQ(session_->calls, QStringList{QStringLiteral("setConsent(false)")});
  // The write is still held at this point. The badge already says off because the session clears
  // the consent before it writes.
  EXPECT_EQ(privacy_.badgeText(), "Synchronization off");
  EXPECT_FALSE(privacy_.showsWithdraw());

  session_->release();
  // Releasing the first call lets the controller start the second, which is held in its turn. The
  // order matters: consent is stored before the access flow runs.
  waitUntil([&] { return session_->heldCalls() == 1; });
  EXPECT_EQ(session_->calls, (QStringList{QStringLiteral("setConsent(false)"), QStringLiteral("connectCustomer()")}));
  EXPECT_FALSE(session_->lastConnect->email);
  EXPECT_TRUE(privacy_.busy());
  session_->release();
  waitUntil([&] { return !privacy_.busy(); });
  EXPECT_EQ(privacy_.failure(), std::nullopt);
}

TEST_F(SyncPrivacyControllerTest, CancellingOrDismissingChangesNothing) {
  // No, and a question that ended without an answer (its dialog went).
  for (const bool dismissed : {false, true}) {
    answerNext(dismissed ? std::nullopt : std::optional<bool>(false));
    privacy_.withdraw();
    // open_ holds the last reference. Destroying an unfinished QPromise cancels its future, so the
    // controller gets an end without a result and must treat it as a no.
    if (dismissed) open_.reset();
    testing::settleEvents();
    EXPECT_FALSE(privacy_.busy());
    EXPECT_TRUE(privacy_.withdrawEnabled());
  }
  // One question per round. The first round's refusal must not stop the second from asking.
  EXPECT_EQ(questions_, 2);
  EXPECT_TRUE(session_->calls.isEmpty());
  EXPECT_TRUE(privacy_.showsWithdraw());
}

TEST_F(SyncPrivacyControllerTest, AFailureOfEitherCallIsShownAndTheButtonIsUsableAgain) {
  struct Case {
    const char* failing;
    QStringList calls;
  };
  const auto refused = std::make_exception_ptr(StateError(QStringLiteral("The consent could not be written.")));
  // If storing fails, the access flow must not start, so one call is recorded. If connecting
  // fails, both are.
  for (const Case& c :
       {Case{"setConsent(false)", {QStringLiteral("setConsent(false)")}},
        Case{"connectCustomer()", {QStringLiteral("setConsent(false)"), QStringLiteral("connectCustomer()")}}}) {
    session_->calls.clear();
    session_->consent = true;
    // Replaces the fixture's handler, so the consent stays true here and the withdraw button can
    // be checked after the failure. The error is armed as the named call arrives, so it hits that
    // call and not an earlier one.
    session_->onCall = [&, failing = QString::fromLatin1(c.failing)](const QString& call) {
      if (call == failing) session_->failNext = refused;
    };
    privacy_.withdraw();
    // Not being busy is also true before the answer has arrived, so the number of calls is awaited
    // as well.
    waitUntil([&] { return session_->calls.size() == c.calls.size() && !privacy_.busy(); });
    ASSERT_TRUE(privacy_.failure().has_value());
    EXPECT_EQ(*privacy_.failure(), "Could not save the consent change. Try again.");
    EXPECT_EQ(session_->calls, c.calls);
    EXPECT_FALSE(privacy_.busy());
    EXPECT_TRUE(privacy_.withdrawEnabled());
  }
  // The next attempt starts without the old failure.
  session_->onCall = nullptr;
  // Holding the call keeps the new attempt running while the old failure is checked to be gone.
  session_->holdCalls = true;
  privacy_.withdraw();
  waitUntil([&] { return privacy_.busy(); });
  EXPECT_EQ(privacy_.failure(), std::nullopt);
  session_->release();
  waitUntil([&] { return session_->heldCalls() == 1; });
  session_->release();
  waitUntil([&] { return !privacy_.busy(); });
}

TEST_F(SyncPrivacyControllerTest, InTheBackgroundTheWithdrawButtonIsDisabled) {
  int changes = 0;
  QObject::connect(&privacy_, &SyncPrivacyController::changed, [&] { ++changes; });
  session_->consentSettable = false;
  emit session_->changed();
  // One session change is passed on as one change, even though the consent itself stayed the same.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(privacy_.showsWithdraw());
  EXPECT_FALSE(privacy_.withdrawEnabled());
  // Set without a signal: the enabled state is worked out on each request and does not wait for a
  // notice.
  session_->consentSettable = true;
  EXPECT_TRUE(privacy_.withdrawEnabled());
}

}  // namespace sync_privacy_controller_test
}  // namespace carvelo
