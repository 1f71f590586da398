/*
 * Drives a SecureAuthorizedWorkspace through renewals, authorizations and recorded evidence, using
 * hand-moved clocks, an in-memory store and a scripted grant source. The usual path is to open a
 * workspace, script the next grant and evidence, renew, take an authorization, and check it again
 * after time, membership or the workspace has changed. Refusals are compared by their code, and an
 * empty code means the operation went through. Workspaces opened in one test share the fixture's
 * clocks and store. Some refusals also drop the held grant, so the order of calls within a test
 * matters.
 */
#include "data/hosted/secure_authorized_workspace.h"

#include "core/async/futures.h"
#include "data/auth/auth_failure.h"
#include "data/hosted/http_client.h"
#include "data/hosted/offline_grant_record.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/workspace_test_support.h"
#include "support/pending_result.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace secure_authorized_workspace_test {

const QString kStorageKey = QStringLiteral("carvelo.cloud.replica.offline.v1");
const QString kExpense = QStringLiteral("expense.record");
const QString kTill = QStringLiteral("till-1");
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");
// The end is exclusive: a grant already counts as expired when the latest trusted time equals this
// second.
constexpr std::int64_t kExpiry = kIssuedAt + kLease;

// Waits for the future and lets its failure out as an exception, which refusalOf relies on. The
// branch is taken at compile time because a void future carries no value to fetch.
template <typename T>
void await(QFuture<T> future) {
  if constexpr (std::is_void_v<T>) {
    future.waitForFinished();  // raises the failure
  } else {
    awaitResult(std::move(future));
  }
}

// Waits inside the callable, so a failure held by the future surfaces where grantRefusal can turn
// it into a code. The operation itself was started by the caller, so anything thrown directly by
// that call is not converted.
template <typename T>
QString refusalOf(QFuture<T> future) {
  return grantRefusal([&] { await(std::move(future)); });
}

class SecureAuthorizedWorkspaceTest : public ::testing::Test {
 protected:
  // With hosted set, trusted time is anchored on the service's evidence and runs on from there;
  // without it, the wall clock is the trusted time.
  std::shared_ptr<SecureAuthorizedWorkspace> open(bool hosted = true) {
    // The policy names preferences.save although the owner's grant does not list it, so the
    // actionDenied refusal further down comes from the grant and not from the policy.
    const OfflineGrantPolicy policy({kExpense, QStringLiteral("preferences.save"), QStringLiteral("reminder.status")},
                                    86400);
    return SecureAuthorizedWorkspace::secure({{QStringLiteral("carvelo-test-1"), publicKeyOf(GrantWorld::key())}},
                                             policy, kShop, kStorageKey, kUser, hosted, entries_.entry(),
                                             hand_.clocks());
  }

  static std::string envelope(const Json& payload = ownerPayload()) {
    return signedEnvelope(GrantWorld::key(), payload);
  }

  // A renewal in hosted production, answered at once at the service's time.
  void renew(SecureAuthorizedWorkspace& workspace, std::int64_t serverTime = kIssuedAt) {
    // Both answers are scripted before the call, because a hosted renewal asks the source for the
    // grant and then for the evidence while it runs.
    source_.grant(envelope());
    source_.evidence(ownerEvidence(serverTime));
    await(workspace.renew(kExpense, kTill, source_));
  }

  CommandAuthorizationPtr authorize(SecureAuthorizedWorkspace& workspace, const QString& action = kExpense) {
    return awaitResult(workspace.authorize(action, kUser, kTill, kShop));
  }

  // The check is synchronous and can be repeated on one authorization, which is how the tests see
  // an authorization lose its force after it was issued.
  static QString checkRefusal(const CommandAuthorizationPtr& authorization, const QString& action = kExpense) {
    return grantRefusal([&] { authorization->check(action, kUser, kTill, kShop); });
  }

  // Tests move time by changing hand_ directly and read what was stored through entries_, so
  // neither needs the workspace's help.
  HandClocks hand_;
  MemoryEntries entries_;
  ScriptedGrantSource source_;
};

TEST_F(SecureAuthorizedWorkspaceTest, ARenewedGrantAuthorizesItsActionsUntilItExpires) {
  const auto workspace = open();
  // Nothing has been renewed yet, so there is no grant to judge and the workspace asks for online
  // evidence.
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "onlineEvidenceRequired");
  renew(*workspace);
  EXPECT_EQ(entries_.record(kStorageKey).at(grantCacheKey(kUser, kShop)), envelope());

  // The latest trusted time is E - 1: still authorized.
  hand_.pass(kLease - 2);
  // The latest bound runs one second ahead of the time elapsed since the evidence: kIssuedAt +
  // (kLease - 2) + 1 = kExpiry - 1.
  EXPECT_EQ(workspace->validationTime().latest, kExpiry - 1);
  const CommandAuthorizationPtr authorization = authorize(*workspace);
  EXPECT_EQ(authorization->grantRole(), "owner");
  EXPECT_EQ(checkRefusal(authorization), "");
  // Once it reaches E the write is refused.
  hand_.pass(1);
  EXPECT_EQ(checkRefusal(authorization), "expired");
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "expired");
  // The refusal just before has dropped the expired grant, so the same call now finds none and
  // gives a different code.
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "onlineEvidenceRequired");
}

// Each binding is varied alone while the others stay right, first when asking for an authorization
// and then when checking one. The mismatched requests must not cost the workspace its grant, since
// a correct request follows them.
TEST_F(SecureAuthorizedWorkspaceTest, AnAuthorizationCoversOnlyItsCommandUserDeviceAndBusiness) {
  const auto workspace = open();
  renew(*workspace);
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, QStringLiteral("user-2"), kTill, kShop)), "bindingMismatch");
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, QStringLiteral("shop-2"))), "bindingMismatch");
  const CommandAuthorizationPtr authorization = authorize(*workspace);
  const QString other = QStringLiteral("other");
  EXPECT_EQ(grantRefusal([&] { authorization->check(QStringLiteral("reminder.status"), kUser, kTill, kShop); }),
            "bindingMismatch");
  EXPECT_EQ(grantRefusal([&] { authorization->check(kExpense, other, kTill, kShop); }), "bindingMismatch");
  EXPECT_EQ(grantRefusal([&] { authorization->check(kExpense, kUser, other, kShop); }), "bindingMismatch");
  EXPECT_EQ(grantRefusal([&] { authorization->check(kExpense, kUser, kTill, other); }), "bindingMismatch");
  // An action the grant does not list keeps the grant for the others.
  EXPECT_EQ(refusalOf(workspace->authorize(QStringLiteral("preferences.save"), kUser, kTill, kShop)), "actionDenied");
  EXPECT_EQ(checkRefusal(authorize(*workspace)), "");
}

// An authorization is tied to the membership it was issued under. Reading the same membership
// again at a later time leaves it valid, while a changed membership voids it.
TEST_F(SecureAuthorizedWorkspaceTest, OnlyChangedEvidenceVoidsEarlierAuthorizations) {
  const auto workspace = open();
  renew(*workspace);
  // Only the active flag differs from the owner's usual evidence, apart from the later time, so
  // the refusal can be put down to that flag.
  AuthenticatedAuthorizationEvidence deactivated = ownerEvidence(kIssuedAt + 5);
  deactivated.active = false;
  // In turn: each case's evidence follows the one before; after the last
  // the grant no longer authorizes.
  const struct {
    const char* name;
    AuthenticatedAuthorizationEvidence evidence;
    const char* code;
  } cases[] = {
      {"the same membership, read again", ownerEvidence(kIssuedAt + 3), ""},
      {"deactivated", deactivated, "bindingMismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandAuthorizationPtr before = authorize(*workspace);
    // Recording succeeds even for the deactivated membership; the effect shows only when the
    // earlier authorization is checked.
    await(workspace->recordOnlineEvidence(c.evidence));
    EXPECT_EQ(checkRefusal(before), c.code);
  }
  // Evidence the clock has seen raises the earliest trusted time.
  EXPECT_EQ(workspace->validationTime().earliest, kIssuedAt + 5);
  AuthenticatedAuthorizationEvidence stranger = ownerEvidence(kIssuedAt + 6);
  stranger.uid = QStringLiteral("user-2");
  // Evidence about another user is refused when it is recorded, unlike evidence that this user was
  // deactivated.
  EXPECT_EQ(refusalOf(workspace->recordOnlineEvidence(stranger)), "bindingMismatch");
}

// The limit is inclusive: 120 seconds back passes and 121 does not. The monotonic clock has no
// such allowance, and a single microsecond back is refused.
TEST_F(SecureAuthorizedWorkspaceTest, WallClockStepsBackUpTo120SecondsKeepTheGrant) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> wallSteps;
    std::int64_t monotonicStep;
    const char* code;
  };
  const Case cases[] = {
      {"one second back", {-1}, 0, ""},
      {"120 seconds back", {-120}, 0, ""},
      {"121 seconds back", {-121}, 0, "clockRollback"},
      {"two steps of 100 seconds", {-100, -100}, 0, "clockRollback"},
      {"the monotonic clock one microsecond back", {}, -1, "clockRollback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored high-water mark would otherwise carry over from the case before, whose wall clock
    // may have been stepped back.
    entries_.clear();
    hand_.pass(200);
    const auto workspace = open();
    // The service's time is 100 seconds behind the wall clock here. A step of 121 leaves the wall
    // only 21 seconds behind the service's time and is still refused, so the limit is counted from
    // the wall clock's own earlier reading.
    renew(*workspace, hand_.wall - 100);
    const CommandAuthorizationPtr authorization = authorize(*workspace);
    QString refusal;
    for (const std::int64_t step : c.wallSteps) {
      hand_.wall += step;
      // Checking after each step lets the workspace see the reading in between. Two steps of 100
      // seconds are still refused, because they add up to 200 from the highest reading instead of
      // being measured one by one.
      refusal = checkRefusal(authorization);
    }
    hand_.monotonic += c.monotonicStep;
    refusal = checkRefusal(authorization);
    EXPECT_EQ(refusal, QString::fromLatin1(c.code));
    if (*c.code) {
      // The next authorization drops the grant until the next renewal.
      EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "clockRollback");
      EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "onlineEvidenceRequired");
    } else {
      EXPECT_EQ(checkRefusal(authorize(*workspace)), "");
    }
    hand_.monotonic += kSecond;
  }
}

// An answer that took too long cannot say what time it is now. The failed renewal also costs the
// workspace the grant it held before.
TEST_F(SecureAuthorizedWorkspaceTest, NoClockComesFromAnExchangeOver30Seconds) {
  const auto workspace = open();
  renew(*workspace);
  source_.grant(envelope());
  source_.evidenceAnswer([this] {
    // The clock moves while the evidence request is being answered, which makes the exchange one
    // microsecond longer than 30 seconds.
    hand_.monotonic += 30 * kSecond + 1;
    return readyFuture(ownerEvidence(kIssuedAt + 31));
  });
  EXPECT_EQ(refusalOf(workspace->renew(kExpense, kTill, source_)), "invalidClock");
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "onlineEvidenceRequired");
}

// Failures to reach a service leave the grant in place, while an answer that denies access, an
// ended session or a malformed grant drops it.
TEST_F(SecureAuthorizedWorkspaceTest, ARenewalThatCannotReachTheServiceKeepsTheGrant) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    bool keeps;
  };
  const Case cases[] = {
      {"503", std::make_exception_ptr(SyncHttpException(503, std::nullopt)), true},
      {"a dropped connection", std::make_exception_ptr(HttpTransportException("closed")), true},
      {"a time-out", std::make_exception_ptr(HttpTimeoutException()), true},
      {"no identity service", std::make_exception_ptr(AuthException(AuthFailure::network)), true},
      {"403", std::make_exception_ptr(SyncHttpException(403, QStringLiteral("memberInactive"))), false},
      {"an expired session", std::make_exception_ptr(AuthException(AuthFailure::sessionExpired)), false},
      {"a malformed answer", std::make_exception_ptr(OfflineGrantException(QStringLiteral("malformed"))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto workspace = open();
    renew(*workspace, hand_.wall);
    source_.grantFails(c.failure);
    // The exception type differs from case to case, so only the fact of a failure is checked here;
    // the next line tells the cases apart.
    EXPECT_ANY_THROW(await(workspace->renew(kExpense, kTill, source_)));
    EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), c.keeps ? "" : "onlineEvidenceRequired");
    hand_.pass(1);
  }
}

TEST_F(SecureAuthorizedWorkspaceTest, AGrantThatFailsVerificationIsNotKept) {
  const auto workspace = open();
  renew(*workspace);
  Json payload = ownerPayload();
  // The envelope is signed with the right key, so it is the device binding alone that fails.
  payload["deviceId"] = "till-2";
  source_.grant(envelope(payload));
  source_.evidence(ownerEvidence(kIssuedAt + 1));
  EXPECT_EQ(refusalOf(workspace->renew(kExpense, kTill, source_)), "bindingMismatch");
  // The good grant from the first renewal is gone from the store too; a refused replacement does
  // not fall back on it.
  EXPECT_FALSE(entries_.record(kStorageKey).contains(grantCacheKey(kUser, kShop)));
}

TEST_F(SecureAuthorizedWorkspaceTest, AChangeWhileARenewalWaitsEndsIt) {
  const auto workspace = open();
  PendingResult<QString> answer;
  // The lambda's copy of the pending result shares its state with the local one, so completing the
  // local one later answers the request.
  source_.grantAnswer([answer] { return answer.future(); });
  QFuture<void> renewal = workspace->renew(kExpense, kTill, source_);
  // The discard must land while the grant request is still open. The answer that follows is valid,
  // but belongs to a state that no longer exists.
  await(workspace->discardCachedGrant());
  answer.complete(QString::fromStdString(envelope()));
  EXPECT_EQ(refusalOf(renewal), "authorizationChanged");
  // The change is noticed as soon as the grant arrives, before the evidence is asked for.
  EXPECT_EQ(source_.evidenceRequests(), 0);
}

TEST_F(SecureAuthorizedWorkspaceTest, ClosingEndsEveryAuthorizationAndRemovesOnlyTheGrant) {
  const auto workspace = open();
  renew(*workspace);
  const CommandAuthorizationPtr authorization = authorize(*workspace);
  await(workspace->close());
  EXPECT_EQ(checkRefusal(authorization), "bindingMismatch");
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "bindingMismatch");
  EXPECT_EQ(refusalOf(workspace->renew(kExpense, kTill, source_)), "authorizationChanged");
  const Json record = entries_.record(kStorageKey);
  EXPECT_FALSE(record.contains(grantCacheKey(kUser, kShop)));
  // The evidence and the high-water mark outlive the close, so closing and opening again does not
  // make the store forget how far time had come.
  EXPECT_TRUE(record.contains(evidenceKey(kUser, kShop, kTill)));
  EXPECT_EQ(highWaterOf(record), kIssuedAt);
}

TEST_F(SecureAuthorizedWorkspaceTest, OutsideHostedProductionTheWallClockIsTheTrustedTime) {
  // Without hosted production the evidence is recorded by hand, and the renewal that follows asks
  // for the grant only.
  const auto workspace = open(false);
  await(workspace->recordOnlineEvidence(ownerEvidence(kIssuedAt)));
  hand_.pass(10);
  source_.grant(envelope());
  await(workspace->renew(kExpense, kTill, source_));
  EXPECT_EQ(source_.evidenceRequests(), 0);
  const TrustedTime now = workspace->validationTime();
  EXPECT_EQ(now.latest, kIssuedAt + 10);
  EXPECT_EQ(now.earliest, kIssuedAt + 10);
  EXPECT_EQ(checkRefusal(authorize(*workspace)), "");
  // A renewal drops the grant before it asks for the next one.
  PendingResult<QString> answer;
  source_.grantAnswer([answer] { return answer.future(); });
  QFuture<void> renewal = workspace->renew(kExpense, kTill, source_);
  EXPECT_EQ(refusalOf(workspace->authorize(kExpense, kUser, kTill, kShop)), "onlineEvidenceRequired");
  answer.complete(QString::fromStdString(envelope()));
  await(renewal);
  EXPECT_EQ(checkRefusal(authorize(*workspace)), "");
  // After a restart the stored mark still guards the wall clock.
  const auto reopened = open(false);
  // The mark stands at kIssuedAt + 10, so this reading is 121 seconds below it, one more than is
  // tolerated.
  hand_.wall = kIssuedAt + 10 - 121;
  EXPECT_EQ(refusalOf(reopened->authorize(kExpense, kUser, kTill, kShop)), "clockRollback");
}

TEST_F(SecureAuthorizedWorkspaceTest, ChecksOnWorkersWhileTheUiThreadRenewsRecordsAndDiscards) {
  const auto workspace = open();
  renew(*workspace);
  CheckingWorkers workers(8, [&] { return authorize(*workspace); });
  for (int round = 1; round <= 40; ++round) {
    hand_.pass(1);
    source_.grant(envelope());
    // The service's time gains three seconds a round while the local clocks gain one, and the
    // evidence recorded after the renewal is one second later still, so evidence times keep
    // rising.
    source_.evidence(ownerEvidence(kIssuedAt + 3 * round));
    await(workspace->renew(kExpense, kTill, source_));
    await(workspace->recordOnlineEvidence(ownerEvidence(kIssuedAt + 3 * round + 1)));
    if (round % 4 == 0) await(workspace->discardCachedGrant());
  }
  workers.stop();
  EXPECT_TRUE(workers.unexpected().isEmpty()) << workers.unexpected().join(QStringLiteral(", ")).toStdString();
  // Without at least one passed check, an empty list of unexpected refusals would prove nothing.
  EXPECT_GT(workers.passed(), 0);
}

}  // namespace secure_authorized_workspace_test
}  // namespace carvelo::testing
