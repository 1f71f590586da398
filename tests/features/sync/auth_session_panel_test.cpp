/*
 * Drives the sign-in panel through a real FirebaseSessionController whose HTTP client, secure
 * store and clock are test doubles. Typed keys and clicks enter through the panel, a queued JSON
 * answer decides the outcome, and waitUntil holds the test until the controller is idle before the
 * widgets are read. The clock is a shared Instant that a test can move, which brings an identity
 * near its expiry without waiting.
 */
#include "features/sync/auth_session_panel.h"

#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "support/memory_secure_store.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace carvelo {
namespace auth_session_panel_test {

using testing::waitUntil;

class AuthSessionPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }
  void TearDown() override {
    // The panel was built on *identity_, so it has to go before the controller is disposed.
    panel_.reset();
    identity_->dispose();
  }

  // Replaces the panel of an earlier call, so a reference returned before dangles afterwards. It
  // is shown because isVisible() is false for the children of a hidden window.
  AuthSessionPanel& panel(AuthSessionController::DeviceRequest request = {}) {
    panel_ = std::make_unique<AuthSessionPanel>(*identity_, std::move(request));
    panel_->resize(700, 600);
    panel_->show();
    return *panel_;
  }

  void typeAndSignIn(AuthSessionPanel& shown, bool enter) {
    QTest::keyClicks(shown.emailField(), QStringLiteral("owner@carvelo.test"));
    QTest::keyClicks(shown.passwordField(), QStringLiteral("secret"));
    if (enter) {
      QTest::keyClick(shown.passwordField(), Qt::Key_Return);
    } else {
      shown.signInButton()->click();
    }
  }

  testing::ScriptedHttpClient client_;
  MemorySecureStore store_;
  OsSecureTokenStore tokens_{testing::testAuthConfig(), store_};
  std::shared_ptr<Instant> now_ = std::make_shared<Instant>(testing::kTestInstant);
  // Declared after the client and token store it is given, so it is destroyed before them. The
  // clock lambda shares now_ and reads it at each call, so a later write to *now_ takes effect.
  std::unique_ptr<FirebaseSessionController> identity_ = std::make_unique<FirebaseSessionController>(
      testing::testAuthConfig(), client_, tokens_, [now = now_] { return *now; });
  std::unique_ptr<AuthSessionPanel> panel_;
};

TEST_F(AuthSessionPanelTest, ThePasswordFieldIsEmptyAfterEverySignIn) {
  struct Case {
    const char* name;
    bool accepted;
    bool enter;
  };
  // Two runs cover both outcomes and both ways of submitting.
  for (const Case& c : {Case{"accepted by button", true, false}, Case{"refused by Enter", false, true}}) {
    SCOPED_TRACE(c.name);
    AuthSessionPanel& shown = panel();
    EXPECT_EQ(shown.passwordField()->echoMode(), QLineEdit::Password);
    if (c.accepted) {
      client_.respondJson(200, testing::signInAnswer("user-1"));
    } else {
      client_.respondJson(400, {{"error", {{"message", "INVALID_LOGIN_CREDENTIALS"}}}});
    }
    typeAndSignIn(shown, c.enter);
    // Checked before any wait: the field must be cleared on submitting, not when the answer
    // arrives. The second check shows that a refusal does not put the text back.
    EXPECT_EQ(shown.passwordField()->text(), "");
    waitUntil([&] { return !identity_->busy(); });
    EXPECT_EQ(shown.passwordField()->text(), "");
    EXPECT_FALSE(shown.progress()->isVisible());
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("auth-signed-in"))->isVisible(), c.accepted);
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("auth-error"))->isVisible(), !c.accepted);
    // The next case reuses identity_, so the loop goes on only when it is idle and holds no
    // identity.
    shown.signOutButton()->click();
    waitUntil([&] { return !identity_->busy() && !identity_->identity(); });
  }
}

TEST_F(AuthSessionPanelTest, AnExpiringIdentityDisablesTheRequestAndNoActionShowsNoButton) {
  AuthSessionPanel& shown = panel([] {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
  });
  client_.respondJson(200, testing::signInAnswer("user-1"));
  typeAndSignIn(shown, false);
  waitUntil([&] { return identity_->identity().has_value() && !identity_->busy(); });
  QLabel* expired = shown.findChild<QLabel*>(QStringLiteral("auth-expired"));
  EXPECT_FALSE(expired->isVisible());
  EXPECT_TRUE(shown.requestButton()->isVisible());
  EXPECT_TRUE(shown.requestButton()->isEnabled());

  // Within 60 s of its expiry; the panel shows it at its next rebuild.
  *now_ = testing::kTestInstant + std::chrono::seconds(3600 - 30);
  // The clock now stands 3600 - 30 = 3570 s past the start, and setting a request triggers the
  // rebuild that reads it. A request is set again only if the controller still has one, so the
  // button staying visible below shows that expiry disables the action without removing it.
  shown.controller()->setDeviceRequest(shown.controller()->hasDeviceRequest() ? [] {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
  } : AuthSessionController::DeviceRequest());
  EXPECT_TRUE(expired->isVisible());
  EXPECT_EQ(expired->text(), "Identity expired. Reconnect to renew.");
  EXPECT_TRUE(shown.requestButton()->isVisible());
  EXPECT_FALSE(shown.requestButton()->isEnabled());

  // An empty request means there is no action to offer, which hides the button instead of
  // disabling it.
  shown.controller()->setDeviceRequest({});
  EXPECT_FALSE(shown.requestButton()->isVisible());
}

}  // namespace auth_session_panel_test
}  // namespace carvelo
