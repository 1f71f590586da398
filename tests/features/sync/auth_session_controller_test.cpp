/*
 * Checks the controller behind the sign-in card on top of a real FirebaseSessionController, whose
 * HTTP client, secure store and clock are replaced by test doubles. A test queues the service's
 * answer first, then acts on the card, and waits until the identity is no longer busy before
 * reading the card's state. The device request is a function handed in by the host, so the tests
 * decide when it finishes and whether it fails.
 */
#include "features/sync/auth_session_controller.h"

#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "support/memory_secure_store.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <chrono>
#include <memory>

namespace carvelo {
namespace auth_session_controller_test {

using testing::waitUntil;

class AuthSessionControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }
  // The card is built on the identity, so it has to go before the identity is disposed of.
  void TearDown() override {
    card_.reset();
    identity_->dispose();
  }

  // The card is made on first use, and only that call's request counts; a later argument is
  // ignored while the card exists. A test that needs a request passes it before calling signIn(),
  // which would otherwise create the card without one.
  AuthSessionController& card(AuthSessionController::DeviceRequest request = {}) {
    if (!card_) card_ = std::make_unique<AuthSessionController>(*identity_, std::move(request));
    return *card_;
  }

  void settled() {
    waitUntil([this] { return !identity_->busy(); });
  }

  void signIn(const Json& answer = testing::signInAnswer("user-1")) {
    client_.respondJson(200, answer);
    card().setEmail(QStringLiteral("owner@carvelo.test"));
    card().setPassword(QStringLiteral("secret"));
    card().signIn();
    settled();
  }

  testing::ScriptedHttpClient client_;
  MemorySecureStore store_;
  OsSecureTokenStore tokens_{testing::testAuthConfig(), store_};
  // The identity's clock holds the same shared instant, so writing to *now_ moves time for it.
  // Client, store, tokens and instant are declared before the identity because members are built
  // in that order.
  std::shared_ptr<Instant> now_ = std::make_shared<Instant>(testing::kTestInstant);
  std::unique_ptr<FirebaseSessionController> identity_ = std::make_unique<FirebaseSessionController>(
      testing::testAuthConfig(), client_, tokens_, [now = now_] { return *now; });
  std::unique_ptr<AuthSessionController> card_;
};

TEST_F(AuthSessionControllerTest, SigningInAlwaysEmptiesThePassword) {
  struct Case {
    const char* name;
    int status;
    bool signedIn;
    QString error;
  };
  const Case cases[] = {
      {"accepted", 200, true, QString()},
      {"refused", 400, false, QStringLiteral("Sign-in failed. Check your email and password.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The identity lives on through both cases; only the card is new, so that its signal is
    // counted from zero.
    card_.reset();
    int cleared = 0;
    QObject::connect(&card(), &AuthSessionController::passwordCleared, [&cleared] { ++cleared; });
    if (c.status == 200) {
      client_.respondJson(200, testing::signInAnswer("user-1"));
    } else {
      client_.respondJson(c.status, {{"error", {{"message", "INVALID_LOGIN_CREDENTIALS"}}}});
    }
    card().setEmail(QStringLiteral("owner@carvelo.test"));
    card().setPassword(QStringLiteral("secret"));
    card().signIn();
    // Checked before the answer is awaited: the password is emptied on sending, whatever the
    // service replies.
    EXPECT_EQ(card().password(), "");
    EXPECT_EQ(cleared, 1);
    settled();
    EXPECT_EQ(card().signedIn(), c.signedIn);
    EXPECT_EQ(card().lastError(), c.error);
    EXPECT_EQ(card().password(), "");
    // Signs out so that the refused case does not start with the accepted one's identity.
    card().signOut();
    settled();
  }
}

TEST_F(AuthSessionControllerTest, TheRequestButtonFollowsTheHostsActionAndAFreshIdentity) {
  // The request is never run in this test; that the host supplied one is enough to show the
  // button.
  AuthSessionController& panel = card([] {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
  });
  EXPECT_FALSE(panel.showsRequestButton());  // signed out
  signIn();
  EXPECT_EQ(panel.signedInLine(), "Signed in: user-1");
  EXPECT_TRUE(panel.showsRequestButton());
  EXPECT_TRUE(panel.requestEnabled());
  EXPECT_FALSE(panel.showsExpired());

  // Within a minute of its expiry the identity no longer counts as fresh.
  *now_ = testing::kTestInstant + std::chrono::seconds(3600 - 59);
  // The clock stands 3541 seconds after sign-in, 59 before the end of the hour. Nothing but the
  // clock has changed, so the card works out freshness when asked. The button stays visible but
  // disabled.
  EXPECT_TRUE(panel.showsExpired());
  EXPECT_FALSE(panel.requestEnabled());
  EXPECT_TRUE(panel.showsRequestButton());

  // Without an action from the host there is no button at all.
  *now_ = testing::kTestInstant;
  // The clock is back at sign-in time, so the missing action alone explains why the button is
  // gone.
  panel.setDeviceRequest({});
  EXPECT_FALSE(panel.showsRequestButton());
  EXPECT_FALSE(panel.requestEnabled());
}

TEST_F(AuthSessionControllerTest, AFailedDeviceRequestShowsItsSentenceAndTheRequestIsSingleFlight) {
  int calls = 0;
  // Left unfinished on purpose, so the test can look at the card while the request is under way.
  auto pending = std::make_shared<QPromise<void>>();
  AuthSessionController& panel = card([&calls, pending] {
    ++calls;
    return pending->future();
  });
  signIn();
  pending->start();
  panel.requestDeviceAuthorization();
  // A second call during a running request must not reach the host, so the count stays at 1.
  panel.requestDeviceAuthorization();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(panel.requesting());
  EXPECT_TRUE(panel.showsProgress());
  EXPECT_FALSE(panel.requestEnabled());
  pending->setException(std::make_exception_ptr(StateError(QStringLiteral("offline"))));
  pending->finish();
  waitUntil([&] { return !panel.requesting(); });
  // The card shows its own fixed sentence, not the "offline" of the exception, and the request can
  // be tried again.
  EXPECT_EQ(panel.requestFailure(), AuthSessionController::kRequestFailed);
  EXPECT_TRUE(panel.requestEnabled());
}

TEST_F(AuthSessionControllerTest, APasswordResetShowsTheNoticeOnlyOnceItWasSent) {
  AuthSessionController& panel = card();
  panel.setEmail(QStringLiteral("nobody@carvelo.test"));
  client_.respondJson(400, {{"error", {{"message", "EMAIL_NOT_FOUND"}}}});
  panel.sendPasswordReset();
  settled();
  // An unknown address still brings up the notice, so the card does not reveal whether an account
  // exists. The notice has its own wait because it may follow the end of the busy state.
  waitUntil([&] { return panel.resetNotice().has_value(); });
  EXPECT_EQ(panel.resetNotice(), AuthSessionController::kResetNotice);
  EXPECT_EQ(client_.requests().back().url.path(), "/v1/accounts:sendOobCode");

  // Signing in clears the notice.
  signIn();
  EXPECT_FALSE(panel.resetNotice());

  client_.dropConnection();
  panel.sendPasswordReset();
  settled();
  // Gives a late notice the chance to appear before its absence is checked.
  testing::settleEvents();
  EXPECT_FALSE(panel.resetNotice());
  EXPECT_EQ(panel.lastError(), "Check your internet connection and try again.");
}

}  // namespace auth_session_controller_test
}  // namespace carvelo
