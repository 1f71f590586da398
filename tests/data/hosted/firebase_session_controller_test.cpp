/*
 * Drives a FirebaseSessionController through sign-in, restore, token refresh, password reset,
 * sign-out and dispose, using scripted HTTP answers, an in-memory secure store and a clock that
 * the test moves. A test scripts the answer first and then calls the controller, because failureOf
 * expects the returned future to be finished already. Where an operation has to stay pending, the
 * test takes a held answer and completes or fails it by hand. The checks then compare the
 * controller's identity and last error, the raw stored entry and the number of requests sent.
 */
#include "data/hosted/firebase_session_controller.h"

#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "support/memory_secure_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace carvelo::testing {
namespace firebase_session_controller_test {

using std::chrono::seconds;

// The failure a finished operation ended with, or none when it succeeded.
template <typename T>
std::optional<AuthFailure> failureOf(QFuture<T> finished) {
  // An unfinished future is recorded as a test failure and left at once, because waiting for it
  // here would block the test.
  EXPECT_TRUE(finished.isFinished());
  if (!finished.isFinished()) return AuthFailure::unavailable;
  try {
    if constexpr (std::is_void_v<T>) {
      // A void future has no result to read, so waiting on it is what rethrows the stored
      // exception.
      finished.waitForFinished();
    } else {
      finishedResult(finished);
    }
    return std::nullopt;
  } catch (const AuthException& error) {
    // Other exception types pass through and fail the test by themselves.
    return error.failure();
  }
}

// Held answers take raw bytes, so their JSON is serialized here.
QByteArray bodyOf(const Json& value) { return QByteArray::fromStdString(value.dump()); }

// The code in the body is a fixed 400, matching the HTTP status these tests send with it; the
// message is what tells the cases apart.
Json errorBody(const std::string& message) { return {{"error", {{"code", 400}, {"message", message}}}}; }

class FirebaseSessionControllerTest : public ::testing::Test {
 protected:
  // The clock is a lambda that reads now_ at each call, so moving now_ also reaches controllers
  // made earlier. A second call gives another controller over the same store and HTTP client,
  // which is how a test plays a restart of the app.
  std::unique_ptr<FirebaseSessionController> makeController() {
    auto controller = std::make_unique<FirebaseSessionController>(config_, http_, store_, [this] { return now_; });
    QObject::connect(controller.get(), &FirebaseSessionController::changed, [this] { ++notifications_; });
    return controller;
  }

  // Reads the entry straight from the memory store, so a test sees what was really kept and not
  // what the controller reports.
  std::optional<QString> stored() const {
    const auto entries = secure_.entries();
    return entries.contains(store_.key()) ? std::optional<QString>(entries.value(store_.key())) : std::nullopt;
  }

  // Signs in with claims issued at the test clock's present time, so it also gives a fresh
  // identity after expire() has moved the clock. The ASSERT leaves just this helper; the calling
  // test goes on.
  void signIn(const std::string& uid = "user-1", bool remember = true) {
    http_.respondJson(200, signInAnswer(uid, "refresh-1", tokenClaims(uid, nowSeconds(), nowSeconds() + 3600)));
    ASSERT_EQ(failureOf(controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw"), remember)),
              std::nullopt);
  }

  // Moves the clock past the identity's expiry; the next token needs a refresh.
  void expire() { now_ += seconds(3600); }
  std::int64_t nowSeconds() const { return std::chrono::duration_cast<seconds>(now_.time_since_epoch()).count(); }
  // The claims follow the clock at the moment of the call, so call it after expire(). With the
  // clock unmoved, a repeated call describes the same validity period.
  Json currentRefreshAnswer(const std::string& uid, const std::string& refreshToken = "refresh-2") const {
    return refreshAnswer(uid, refreshToken, tokenClaims(uid, nowSeconds(), nowSeconds() + 3600));
  }

  const FirebaseAuthConfig config_ = testAuthConfig();
  MemorySecureStore secure_;
  OsSecureTokenStore store_{config_, secure_};
  ScriptedHttpClient http_;
  Instant now_ = kTestInstant;
  int notifications_ = 0;
  // Declared last because makeController uses the members above; it is also destroyed first, while
  // the clock and counter its lambdas refer to still exist.
  std::unique_ptr<FirebaseSessionController> controller_ = makeController();
};

TEST_F(FirebaseSessionControllerTest, SignInSendsItsRequestAndKeepsTheRememberedRefreshToken) {
  http_.respondJson(200, signInAnswer("user-1"));
  // Blanks around the email are dropped but those around the password belong to it, as the
  // expected body below shows.
  EXPECT_EQ(failureOf(controller_->signIn(QStringLiteral("  a@shop.test \n"), QStringLiteral(" pw "))), std::nullopt);

  ASSERT_EQ(http_.requests().size(), 1);
  const HttpRequest request = http_.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, config_.signInUri());
  EXPECT_EQ(headerValue(request.headers, "Accept"), "application/json");
  EXPECT_EQ(headerValue(request.headers, "Content-Type"), "application/json");
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(request.body, R"({"email":"a@shop.test","password":" pw ","returnSecureToken":true})");
  EXPECT_FALSE(request.followRedirects);
  EXPECT_EQ(request.totalTimeout, std::chrono::milliseconds(20000));
  // The 65,537-byte answer in EachFailedExchangeHasItsFailure is one byte over this limit.
  EXPECT_EQ(request.maxBodyBytes, 65536);

  ASSERT_TRUE(controller_->identity());
  EXPECT_EQ(controller_->identity()->uid, QStringLiteral("user-1"));
  EXPECT_EQ(controller_->identity()->expiresAt, now_ + seconds(3600));
  EXPECT_TRUE(controller_->hasFreshIdentity());
  // The call above leaves out the remember argument, and its default keeps the token.
  EXPECT_EQ(stored(), QStringLiteral("refresh-1"));
  // A fresh identity's token comes without a request.
  EXPECT_EQ(finishedResult(controller_->idToken()).toStdString(), signInAnswer("user-1").at("idToken"));
  EXPECT_EQ(http_.requests().size(), 1);
  EXPECT_FALSE(controller_->busy());
  EXPECT_GT(notifications_, 0);
}

TEST_F(FirebaseSessionControllerTest, ASessionNotRememberedLeavesNothingToRestore) {
  // A token from an earlier session must go as well, or the restart below would bring that session
  // back.
  secure_.put(store_.key(), QStringLiteral("older"));
  signIn("user-1", false);
  EXPECT_EQ(stored(), std::nullopt);

  auto restarted = makeController();
  EXPECT_EQ(failureOf(restarted->restore()), std::nullopt);
  EXPECT_FALSE(restarted->identity());
  // The one request is the sign-in: restoring with nothing stored succeeds without asking the
  // service.
  EXPECT_EQ(http_.requests().size(), 1);
  EXPECT_EQ(failureOf(restarted->idToken()), AuthFailure::signedOut);
}

TEST_F(FirebaseSessionControllerTest, RestoreRefreshesTheStoredTokenWithAFormThatEncodesPlus) {
  // In a form body a bare plus sign is read as a space, so "a+b" has to travel as "a%2Bb"; the
  // real space becomes %20.
  secure_.put(store_.key(), QStringLiteral("a+b/c= d"));
  http_.respondJson(200, refreshAnswer("user-1", "refresh-2"));

  EXPECT_EQ(failureOf(controller_->restore()), std::nullopt);

  const HttpRequest request = http_.requests().first();
  EXPECT_EQ(request.url, config_.refreshUri());
  EXPECT_EQ(headerValue(request.headers, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3D%20d");
  EXPECT_EQ(controller_->identity()->uid, QStringLiteral("user-1"));
  // The refresh token from the answer replaces the one that was used.
  EXPECT_EQ(stored(), QStringLiteral("refresh-2"));
  // Signed in already: nothing more to do.
  EXPECT_EQ(failureOf(controller_->restore()), std::nullopt);
  EXPECT_EQ(http_.requests().size(), 1);
}

TEST_F(FirebaseSessionControllerTest, BlankCredentialsFailWithoutARequestButAfterDeletingTheStoredToken) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(" \t "), QStringLiteral("pw")},
      {QStringLiteral("a@shop.test"), QString()},
  };
  for (const auto& [email, password] : cases) {
    // Put back in each round, because the failed sign-in of the round before has deleted it.
    secure_.put(store_.key(), QStringLiteral("older"));
    EXPECT_EQ(failureOf(controller_->signIn(email, password)), AuthFailure::invalidCredentials);
    EXPECT_EQ(stored(), std::nullopt);
  }
  EXPECT_TRUE(http_.requests().isEmpty());
  EXPECT_EQ(controller_->lastError()->failure(), AuthFailure::invalidCredentials);
}

TEST_F(FirebaseSessionControllerTest, EachFailedExchangeHasItsFailure) {
  // Each row scripts one answer for one sign-in, so no answer is left over for the next row.
  struct Case {
    const char* what;
    std::function<void(ScriptedHttpClient&)> script;
    AuthFailure failure;
  };
  // The rows cover the transport, the body's size and syntax, the status, the error message and
  // the token's claims. A message with text after its code ends as unavailable, and so does a
  // redirect, which is not followed.
  const Case cases[] = {
      {"time-out", [](ScriptedHttpClient& h) { h.timeOut(); }, AuthFailure::network},
      {"dropped connection", [](ScriptedHttpClient& h) { h.dropConnection(); }, AuthFailure::network},
      {"65,537-byte answer", [](ScriptedHttpClient& h) { h.respond(200, QByteArray(65537, ' ')); },
       AuthFailure::invalidResponse},
      {"not JSON", [](ScriptedHttpClient& h) { h.respond(200, "{\"idToken\":"); }, AuthFailure::invalidResponse},
      {"not UTF-8", [](ScriptedHttpClient& h) { h.respond(200, "{\"a\":\"\xff\"}"); }, AuthFailure::invalidResponse},
      {"a list", [](ScriptedHttpClient& h) { h.respond(200, "[]"); }, AuthFailure::invalidResponse},
      {"429", [](ScriptedHttpClient& h) { h.respond(429); }, AuthFailure::throttled},
      {"wrong password", [](ScriptedHttpClient& h) { h.respondJson(400, errorBody("INVALID_PASSWORD")); },
       AuthFailure::invalidCredentials},
      {"no such account", [](ScriptedHttpClient& h) { h.respondJson(400, errorBody("EMAIL_NOT_FOUND")); },
       AuthFailure::accountNotFound},
      {"message with more text",
       [](ScriptedHttpClient& h) { h.respondJson(400, errorBody("TOO_MANY_ATTEMPTS_TRY_LATER : later")); },
       AuthFailure::unavailable},
      {"503", [](ScriptedHttpClient& h) { h.respond(503); }, AuthFailure::unavailable},
      {"302",
       [](ScriptedHttpClient& h) {
         h.respond(302, {}, {{"Location", "https://elsewhere.test/"}});
       },
       AuthFailure::unavailable},
      {"an answer for another project",
       [](ScriptedHttpClient& h) {
         Json claims = tokenClaims("user-1");
         // The answer is well formed and has status 200; the foreign audience alone makes it
         // invalid.
         claims["aud"] = "someone-else";
         h.respondJson(200, signInAnswer("user-1", "r", claims));
       },
       AuthFailure::invalidResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(http_);
    EXPECT_EQ(failureOf(controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw"))), c.failure);
    // The rows share one controller, so this also shows that each failure replaces the one before.
    EXPECT_EQ(controller_->lastError()->failure(), c.failure);
    EXPECT_FALSE(controller_->identity());
    EXPECT_FALSE(controller_->busy());
  }
}

TEST_F(FirebaseSessionControllerTest, TwoTokenCallsMakeOneRefresh) {
  signIn();
  expire();
  EXPECT_FALSE(controller_->hasFreshIdentity());
  // Holding the answer keeps the refresh open while the second call arrives. If it finished at
  // once, the second call would find a fresh identity and show nothing about sharing.
  PendingResult<HttpResponse> answer = http_.hold();

  QFuture<QString> first = controller_->idToken();
  QFuture<QString> second = controller_->idToken();
  EXPECT_TRUE(controller_->busy());
  answer.complete({200, {}, bodyOf(currentRefreshAnswer("user-1"))});

  // One request for the sign-in and one for both token calls.
  EXPECT_EQ(http_.requests().size(), 2);
  EXPECT_EQ(finishedResult(first), finishedResult(second));
  EXPECT_EQ(finishedResult(first).toStdString(), currentRefreshAnswer("user-1").at("id_token"));
  EXPECT_EQ(stored(), QStringLiteral("refresh-2"));
  EXPECT_FALSE(controller_->busy());
}

TEST_F(FirebaseSessionControllerTest, ARefreshThatTheServiceDisownsSignsOutAndDeletesTheStoredToken) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHttpClient&, const Json&)> script;
    AuthFailure failure;
  };
  // These failures end the session, unlike the temporary ones in the next test. An answer for
  // "user-2" is refused even with status 200, since a refresh must not change who is signed in.
  const Case cases[] = {
      {"another user", [](ScriptedHttpClient& h, const Json&) { h.respondJson(200, refreshAnswer("user-2")); },
       AuthFailure::invalidResponse},
      {"a revoked token",
       [](ScriptedHttpClient& h, const Json&) { h.respondJson(400, errorBody("INVALID_REFRESH_TOKEN")); },
       AuthFailure::sessionExpired},
      {"a disabled user", [](ScriptedHttpClient& h, const Json&) { h.respondJson(400, errorBody("USER_DISABLED")); },
       AuthFailure::sessionExpired},
      {"a key refused", [](ScriptedHttpClient& h, const Json&) { h.respondJson(400, errorBody("API_KEY_INVALID")); },
       AuthFailure::configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before ended signed out, so each one needs a new session; the clock moves on by an
    // hour per row.
    signIn();
    expire();
    c.script(http_, currentRefreshAnswer("user-2"));
    EXPECT_EQ(failureOf(controller_->idToken()), c.failure);
    EXPECT_FALSE(controller_->identity());
    EXPECT_EQ(stored(), std::nullopt);
    // No answer is scripted for this call: without an identity it ends as signedOut instead of
    // repeating the first failure.
    EXPECT_EQ(failureOf(controller_->idToken()), AuthFailure::signedOut);
  }
}

TEST_F(FirebaseSessionControllerTest, ATemporaryRefreshFailureKeepsTheSessionForARetry) {
  signIn();
  expire();
  // A time-out, a 429 and a 500 say nothing about whether the refresh token is still good.
  const std::function<void()> temporary[] = {[this] { http_.timeOut(); }, [this] { http_.respond(429); },
                                             [this] { http_.respond(500); }};
  for (const auto& script : temporary) {
    script();
    // The failures differ between the rows, so just the fact of failing is checked here.
    EXPECT_NE(failureOf(controller_->idToken()), std::nullopt);
    EXPECT_EQ(controller_->identity()->uid, QStringLiteral("user-1"));
    // The retry below depends on the old refresh token still being there.
    EXPECT_EQ(stored(), QStringLiteral("refresh-1"));
  }
  http_.respondJson(200, currentRefreshAnswer("user-1"));
  EXPECT_EQ(failureOf(controller_->idToken()), std::nullopt);
  EXPECT_TRUE(controller_->hasFreshIdentity());
}

TEST_F(FirebaseSessionControllerTest, ASignInCancelsAWaitingRestoreWhoseAnswerIsNotKept) {
  secure_.put(store_.key(), QStringLiteral("stored-refresh"));
  // The restore takes this held answer, which leaves the one scripted below for the sign-in.
  PendingResult<HttpResponse> restoreAnswer = http_.hold();
  QFuture<void> restoring = controller_->restore();
  QFuture<void> joined = controller_->restore();  // joins, queues nothing

  http_.respondJson(200, signInAnswer("user-2", "new-refresh"));
  QFuture<void> signingIn = controller_->signIn(QStringLiteral("b@shop.test"), QStringLiteral("pw"), false);
  // The restore's answer arrives after the sign-in was asked for. It is a valid one, yet neither
  // its identity nor its token may be kept.
  restoreAnswer.complete({200, {}, bodyOf(refreshAnswer("user-1", "restored-refresh"))});

  EXPECT_EQ(failureOf(restoring), AuthFailure::cancelled);
  // A caller that joined the restore shares its outcome.
  EXPECT_EQ(failureOf(joined), AuthFailure::cancelled);
  EXPECT_EQ(failureOf(signingIn), std::nullopt);
  EXPECT_EQ(controller_->identity()->uid, QStringLiteral("user-2"));
  // The sign-in was not to be remembered, so the stored token, the restored one and the new one
  // must all be absent.
  EXPECT_EQ(stored(), std::nullopt);
  // One restore and one sign-in; the joined call sent nothing.
  EXPECT_EQ(http_.requests().size(), 2);
}

TEST_F(FirebaseSessionControllerTest, ASignInOvertakenBySignOutIsCancelledWhateverItsAnswer) {
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    PendingResult<HttpResponse> answer = http_.hold();
    QFuture<void> signingIn = controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw"));
    // Called while the sign-in still waits for its answer, so the sign-in is already overtaken
    // when that answer comes.
    QFuture<void> signingOut = controller_->signOut();
    if (succeeds) {
      answer.complete({200, {}, bodyOf(signInAnswer("user-1"))});
    } else {
      // Without the sign-out this would count as a network failure; being overtaken takes
      // precedence.
      answer.fail(HttpTransportException(QStringLiteral("The connection was closed.")));
    }
    EXPECT_EQ(failureOf(signingIn), AuthFailure::cancelled);
    EXPECT_EQ(failureOf(signingOut), std::nullopt);
    EXPECT_FALSE(controller_->identity());
    EXPECT_EQ(stored(), std::nullopt);
  }
}

TEST_F(FirebaseSessionControllerTest, APasswordResetNeverTellsWhetherTheAccountExists) {
  struct Case {
    const char* what;
    QString email;
    std::function<void(ScriptedHttpClient&)> script;
    // None means that the reset reports success. A missing account gives that too, although a
    // sign-in reports the same message as accountNotFound.
    std::optional<AuthFailure> failure;
  };
  const Case cases[] = {
      {"sent", QStringLiteral(" a@shop.test "),
       [](ScriptedHttpClient& h) {
         h.respondJson(200, {{"email", "a"}});
       },
       std::nullopt},
      {"no such account", QStringLiteral("b@shop.test"),
       [](ScriptedHttpClient& h) { h.respondJson(400, errorBody("EMAIL_NOT_FOUND")); }, std::nullopt},
      {"service down", QStringLiteral("b@shop.test"), [](ScriptedHttpClient& h) { h.respond(503); },
       AuthFailure::unavailable},
      {"blank", QStringLiteral("  "), [](ScriptedHttpClient&) {}, AuthFailure::invalidCredentials},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(http_);
    EXPECT_EQ(failureOf(controller_->sendPasswordReset(c.email)), c.failure);
  }
  // Four rows but three requests: the blank email fails before anything is sent.
  ASSERT_EQ(http_.requests().size(), 3);
  EXPECT_EQ(http_.requests().first().url, config_.passwordResetUri());
  EXPECT_EQ(http_.requests().first().body, R"({"requestType":"PASSWORD_RESET","email":"a@shop.test"})");
}

TEST_F(FirebaseSessionControllerTest, SignOutForgetsAtOnceAndReportsAStoredTokenItCouldNotDelete) {
  signIn();
  secure_.setFaults({.failRemoves = true});
  // The sign-in has notified already, so the sign-out is measured from here.
  const int before = notifications_;
  QFuture<void> signingOut = controller_->signOut();
  // The identity is gone even though deleting the token fails, so a storage fault cannot keep the
  // user signed in.
  EXPECT_FALSE(controller_->identity());
  EXPECT_GT(notifications_, before);
  EXPECT_EQ(failureOf(signingOut), AuthFailure::secureStorage);
  EXPECT_EQ(controller_->lastError()->message(),
            QStringLiteral("OS secure storage failed. Retry sign-out before closing the app."));

  secure_.setFaults({.ignoreRemoves = true});  // reports success, keeps the entry
  // A removal that reports success but leaves the entry still counts as a storage failure.
  EXPECT_EQ(failureOf(controller_->signOut()), AuthFailure::secureStorage);
  secure_.setFaults({});
  // Signing out again works without an identity, and this is how the leftover token is finally
  // deleted.
  EXPECT_EQ(failureOf(controller_->signOut()), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(FirebaseSessionControllerTest, AStoreThatCannotBeWrittenFailsTheSignInWithSecureStorage) {
  const struct {
    const char* what;
    MemorySecureStore::Faults faults;
    // How many requests the row should send. The old token is deleted before the request, so a
    // failing delete gives 0; the new one is written after the answer, so a failing write gives 1.
    qsizetype requests;
  } cases[] = {
      {"no delete before", {.failRemoves = true}, 0},
      {"no write after", {.failWrites = true}, 1},
      {"a write that did not stick", {.ignoreWrites = true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype before = http_.requests().size();
    secure_.setFaults(c.faults);
    // Scripted just for rows that send a request, so that no unused answer waits for the next row.
    if (c.requests) http_.respondJson(200, signInAnswer("user-1"));
    EXPECT_EQ(failureOf(controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw"))),
              AuthFailure::secureStorage);
    EXPECT_EQ(http_.requests().size() - before, c.requests);
    // The service may have accepted the sign-in, but without its token stored it does not count.
    EXPECT_FALSE(controller_->identity());
    secure_.setFaults({});
  }
}

TEST_F(FirebaseSessionControllerTest, AfterDisposeEveryOperationIsCancelledAndNothingIsNotified) {
  signIn();
  controller_->dispose();
  // Taken after dispose, so the check covers the later calls and not dispose itself.
  const int before = notifications_;
  EXPECT_EQ(failureOf(controller_->idToken()), AuthFailure::cancelled);
  EXPECT_EQ(failureOf(controller_->restore()), AuthFailure::cancelled);
  EXPECT_EQ(failureOf(controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw"))),
            AuthFailure::cancelled);
  EXPECT_FALSE(controller_->identity());
  EXPECT_EQ(notifications_, before);
  // The single request is the sign-in made before dispose.
  EXPECT_EQ(http_.requests().size(), 1);
}

}  // namespace firebase_session_controller_test
}  // namespace carvelo::testing
