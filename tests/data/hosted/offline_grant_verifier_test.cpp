/*
 * Checks the verification of offline grants: which code a refusal carries, what a passing grant
 * returns, and how the stored time mark moves. A GrantWorld supplies the keys, the store and its
 * entry, and evidence has to be recorded there before a grant can pass. An Attempt supplies the
 * envelope and the request. The table cases each change one or both and name the code expected;
 * the later tests walk through sequences where earlier calls affect later ones through the stored
 * record.
 */
#include "core/support/base64url.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/grant_test_support.h"
#include "data/hosted/offline_grant_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {
namespace offline_grant_verifier_test {

// What one verification is given; a case changes some of it.
struct Attempt {
  // Signed when envelope() runs, so a change made here still gets a valid signature and is judged
  // by the rules for payloads.
  Json payload = ownerPayload();
  std::optional<std::string> payloadText;  // signed as is instead of the payload
  // Runs on the finished envelope, after signing, so what it does to the payload or key id is not
  // covered by the signature.
  std::function<void(Json&)> envelopeChange;
  // Replaces the whole envelope; the payload and envelopeChange are then ignored.
  std::optional<std::string> envelopeText;
  QString action = QStringLiteral("expense.record");
  QString deviceId = QStringLiteral("till-1");
  QString shopId = QStringLiteral("shop-1");
  QString uid = QStringLiteral("user-1");
  // Ten seconds into the lease, clear of both of its ends.
  std::int64_t time = kIssuedAt + 10;

  // Builds the envelope from the most specific member that is set: envelopeText as it stands,
  // otherwise payloadText or the dumped payload, signed under carvelo-test-1 and then passed
  // through envelopeChange.
  std::string envelope() const {
    if (envelopeText) return *envelopeText;
    Json json = Json::parse(signedEnvelope(GrantWorld::key(), "carvelo-test-1", payloadText.value_or(payload.dump())));
    if (envelopeChange) envelopeChange(json);
    return json.dump();
  }
};

// change may alter the request, the stored state, or both. It runs after valid evidence was
// recorded and before the verifier is built.
struct RefusalCase {
  const char* what;
  std::function<void(Attempt&, GrantWorld&)> change;
  const char* code;
};

// Changes the bytes behind a base64url member and encodes them again, so the text stays well
// formed and the refusal comes from a later check than the decoding. The member has to hold valid
// base64url, as the decoded result is used without a test.
std::string reencoded(const Json& envelope, const char* member, const std::function<void(std::string&)>& change) {
  std::string bytes = *base64urlDecode(envelope.at(member).get<std::string>());
  change(bytes);
  return base64urlEncode(bytes);
}

// Each code of the verification, in the order it is reached.
const RefusalCase kRefusals[] = {
    {"an envelope over 16384 characters", [](Attempt& a, GrantWorld&) { a.envelopeText = std::string(16385, ' '); },
     "malformed"},
    {"an envelope that is not JSON", [](Attempt& a, GrantWorld&) { a.envelopeText = "{\"v\":1,"; }, "malformed"},
    {"a fifth member", [](Attempt& a, GrantWorld&) { a.envelopeChange = [](Json& e) { e["x"] = 1; }; }, "malformed"},
    {"v = 2", [](Attempt& a, GrantWorld&) { a.envelopeChange = [](Json& e) { e["v"] = 2; }; }, "malformed"},
    {"v as the text \"1\"", [](Attempt& a, GrantWorld&) { a.envelopeChange = [](Json& e) { e["v"] = "1"; }; },
     "malformed"},
    {"a key id nobody pinned",
     [](Attempt& a, GrantWorld&) { a.envelopeChange = [](Json& e) { e["kid"] = "carvelo-test-9"; }; }, "unknownKey"},
    {"a padded payload",
     [](Attempt& a, GrantWorld&) {
       a.payloadText = a.payload.dump() + " ";  // 3k+1 bytes, so the base64url text gets padding
       // For 3k+1 bytes, == is the padding ordinary Base64 would add, so the padding is refused as
       // such and not for a wrong length. The single space gives that length only while the
       // default payload's text is a multiple of three bytes long.
       a.envelopeChange = [](Json& e) { e["payload"] = e["payload"].get<std::string>() + "=="; };
     },
     "malformed"},
    {"a signature whose last character carries spare bits",
     [](Attempt& a, GrantWorld&) {
       a.envelopeChange = [](Json& e) {
         // 64 bytes end on a character whose low four bits are spare.
         const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
         std::string s = e["signature"].get<std::string>();
         // 86 characters hold 516 bits for the signature's 512, so a proper last character has an
         // index divisible by 16: A, Q, g or w. Setting the lowest bit turns A into B or Q into R.
         // A lenient decoder would still get the same 64 bytes, so the refusal has to come from
         // the encoding.
         s.back() = alphabet[alphabet.find(s.back()) | 1];
         e["signature"] = s;
       };
     },
     "malformed"},
    {"a 63-byte signature",
     [](Attempt& a, GrantWorld&) {
       // 63 bytes encode to valid base64url, so the wrong length counts as a bad signature and not
       // as a malformed envelope.
       a.envelopeChange = [](Json& e) { e["signature"] = reencoded(e, "signature", [](auto& b) { b.pop_back(); }); };
     },
     "invalidSignature"},
    {"a changed payload",
     [](Attempt& a, GrantWorld&) {
       a.envelopeChange = [](Json& e) {
         // "owner" becomes "Owner", which leaves the JSON valid and its length unchanged. The code
         // shows that the signature is judged before the role is.
         e["payload"] = reencoded(e, "payload", [](auto& b) { b[b.find("owner")] = 'O'; });
       };
     },
     "invalidSignature"},
    {"a changed signature",
     [](Attempt& a, GrantWorld&) {
       // Flips one bit of the first byte; length and encoding stay right.
       a.envelopeChange = [](Json& e) { e["signature"] = reencoded(e, "signature", [](auto& b) { b[0] ^= 1; }); };
     },
     "invalidSignature"},
    {"another pinned key id over the same signature",
     [](Attempt& a, GrantWorld&) { a.envelopeChange = [](Json& e) { e["kid"] = "carvelo-test-2"; }; },
     "invalidSignature"},
    {"a signature of another pinned key",
     [](Attempt& a, GrantWorld&) {
       // Names the first key but is signed with the second. Both are pinned, so a signature has to
       // match the key its envelope names, not just some pinned key.
       a.envelopeText = signedEnvelope(GrantWorld::otherKey(), "carvelo-test-1", a.payload.dump());
     },
     "invalidSignature"},
    {"a payload that is not JSON", [](Attempt& a, GrantWorld&) { a.payloadText = "{\"uid\""; }, "malformed"},
    {"a payload with nine members", [](Attempt& a, GrantWorld&) { a.payload.erase("grantId"); }, "malformed"},
    {"actions not ascending",
     [](Attempt& a, GrantWorld&) {
       // Both names are ones that could be listed; only their order is wrong, as "sale.confirm"
       // sorts after "expense.record".
       a.payload["actions"] = Json::array({"sale.confirm", "expense.record"});
     },
     "malformed"},
    {"a repeated action",
     [](Attempt& a, GrantWorld&) {
       // Equal neighbours are refused too, so ascending means strictly ascending.
       a.payload["actions"] = Json::array({"expense.record", "expense.record"});
     },
     "malformed"},
    {"fourteen actions",
     [](Attempt& a, GrantWorld&) {
       Json actions = Json::array();
       // Yields "a" to "n", sorted and without repeats, so the number of actions is the only thing
       // wrong with the list's form.
       for (char c = 'a'; c < 'a' + 14; ++c) actions.push_back(std::string(1, c));
       a.payload["actions"] = actions;
     },
     "malformed"},
    {"no actions", [](Attempt& a, GrantWorld&) { a.payload["actions"] = Json::array(); }, "malformed"},
    {"a user id with a slash", [](Attempt& a, GrantWorld&) { a.payload["uid"] = "user/1"; }, "malformed"},
    {"a negative iat", [](Attempt& a, GrantWorld&) { a.payload["iat"] = -1; }, "malformed"},
    {"an exp of 2^53", [](Attempt& a, GrantWorld&) { a.payload["exp"] = 9007199254740992; }, "malformed"},
    {"an epoch written 3.0", [](Attempt& a, GrantWorld&) { a.payload["authEpoch"] = 3.0; }, "malformed"},
    {"members in another order",
     [](Attempt& a, GrantWorld&) {
       Json moved = Json::object();
       moved["uid"] = a.payload["uid"];
       // Json keeps the order of insertion, and assigning uid a second time does not move it. It
       // therefore stays in front while the others follow in their old order, with the same
       // members and values as before.
       for (auto it = a.payload.begin(); it != a.payload.end(); ++it) moved[it.key()] = it.value();
       a.payload = moved;
     },
     "nonCanonical"},
    {"a space after a colon",
     [](Attempt& a, GrantWorld&) {
       std::string text = a.payload.dump();
       // The space goes after the first colon. The text is signed as it is and parses to the same
       // values, so only the comparison with the canonical form can refuse it.
       text.insert(text.find(':') + 1, " ");
       a.payloadText = text;
     },
     "nonCanonical"},
    {"another device", [](Attempt& a, GrantWorld&) { a.deviceId = "till-2"; }, "bindingMismatch"},
    {"another business", [](Attempt& a, GrantWorld&) { a.shopId = "shop-2"; }, "bindingMismatch"},
    {"another user", [](Attempt& a, GrantWorld&) { a.uid = "user-2"; }, "bindingMismatch"},
    {"a cashier granted expense.record", [](Attempt& a, GrantWorld&) { a.payload["role"] = "cashier"; },
     "actionDenied"},
    {"an unknown role", [](Attempt& a, GrantWorld&) { a.payload["role"] = "auditor"; }, "actionDenied"},
    {"an action outside the policy",
     [](Attempt& a, GrantWorld&) {
       // The list is sorted and still contains the requested expense.record; one action outside
       // the policy is enough to refuse the whole grant.
       a.payload["actions"] = Json::array({"expense.record", "stock.adjust"});
     },
     "actionDenied"},
    {"a requested action the grant does not list", [](Attempt& a, GrantWorld&) { a.action = "preferences.save"; },
     "actionDenied"},
    {"policy version 2", [](Attempt& a, GrantWorld&) { a.payload["policyVersion"] = 2; }, "policyMismatch"},
    {"iat equal to exp", [](Attempt& a, GrantWorld&) { a.payload["exp"] = kIssuedAt; }, "durationExceeded"},
    {"a lease one second over the policy's", [](Attempt& a, GrantWorld&) { a.payload["exp"] = kIssuedAt + 86401; },
     "durationExceeded"},
    {"a negative trusted time", [](Attempt& a, GrantWorld&) { a.time = -1; }, "invalidClock"},
    {"a trusted time of 2^53", [](Attempt& a, GrantWorld&) { a.time = 9007199254740992; }, "invalidClock"},
    {"a trusted time 121 s below the mark",
     [](Attempt& a, GrantWorld& w) {
       // Newer evidence under the same epoch raises the mark to kIssuedAt + 1000.
       w.recordEvidence("owner", 3, true, kIssuedAt + 1000);
       // Gives kIssuedAt + 879, which is still after iat, so the step back from the mark is the
       // only fault in the time.
       a.time = kIssuedAt + 1000 - 121;
     },
     "clockRollback"},
    {"no evidence", [](Attempt&, GrantWorld& w) { w.entry.value.reset(); }, "onlineEvidenceRequired"},
    {"evidence for another device",
     [](Attempt& a, GrantWorld& w) {
       // Payload and request both move to till-2, so the binding check passes and the search for
       // evidence, which was recorded for till-1, is what fails.
       a.payload["deviceId"] = "till-2";
       a.deviceId = "till-2";
       (void)w;
     },
     "onlineEvidenceRequired"},
    {"inactive evidence", [](Attempt&, GrantWorld& w) { w.recordEvidence("owner", 4, false); },
     "onlineEvidenceMismatch"},
    {"evidence of another role", [](Attempt&, GrantWorld& w) { w.recordEvidence("manager", 4); },
     "onlineEvidenceMismatch"},
    {"a time before iat", [](Attempt& a, GrantWorld&) { a.time = kIssuedAt - 1; }, "futureIssued"},
    {"a time equal to exp", [](Attempt& a, GrantWorld&) { a.time = kIssuedAt + kLease; }, "expired"},
    {"a secure store that cannot be read", [](Attempt&, GrantWorld& w) { w.entry.failReads = true; },
     "verificationUnavailable"},
    {"a stored record that is not an object", [](Attempt&, GrantWorld& w) { w.entry.value = "[]"; },
     "verificationUnavailable"},
};

TEST(OfflineGrantVerifierTest, EachRefusalHasItsCode) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.what);
    // A new world per case, because cases rewrite or erase the stored record.
    GrantWorld world;
    // Comes before the change, so that a case can replace or remove the valid evidence.
    world.recordEvidence();
    Attempt attempt;
    c.change(attempt, world);
    const auto verifier = world.verifier();
    EXPECT_EQ(grantRefusal([&] {
                verifier->verify(QString::fromStdString(attempt.envelope()), attempt.action, attempt.deviceId,
                                 attempt.time, attempt.shopId, attempt.uid);
              }),
              QString::fromLatin1(c.code));
  }
}

TEST(OfflineGrantVerifierTest, AGrantThatPassesSaysWhoMayRunWhatUntilWhen) {
  GrantWorld world;
  world.recordEvidence();
  const Attempt attempt;
  // Asks for another action than the table does, at the very second of issue. That time passes
  // while a time equal to exp is refused, so a lease runs from iat up to exp - 1.
  const VerifiedOfflineGrant grant =
      world.verifier()->verify(QString::fromStdString(attempt.envelope()), QStringLiteral("reminder.status"),
                               QStringLiteral("till-1"), kIssuedAt, QStringLiteral("shop-1"), QStringLiteral("user-1"));
  EXPECT_EQ(grant.uid, "user-1");
  EXPECT_EQ(grant.shopId, "shop-1");
  EXPECT_EQ(grant.deviceId, "till-1");
  EXPECT_EQ(grant.role, "owner");
  EXPECT_EQ(grant.exp, kIssuedAt + kLease);
  // The result carries the grant's full list, not just the action that was asked for.
  EXPECT_EQ(grant.actions, (QStringList{"expense.record", "reminder.status"}));
}

TEST(OfflineGrantVerifierTest, ALeaseOfExactlyTheLongestAllowedPasses) {
  GrantWorld world;
  world.recordEvidence();
  Attempt attempt;
  attempt.payload["exp"] = kIssuedAt + 3600;
  EXPECT_EQ(grantRefusal([&] {
              // With the policy limited to 3600 seconds, a lease of 3600 is allowed, and kIssuedAt
              // + 3599 is its last valid second.
              world.verifier(3600)->verify(QString::fromStdString(attempt.envelope()), attempt.action, attempt.deviceId,
                                           kIssuedAt + 3599, attempt.shopId, attempt.uid);
            }),
            "");
}

TEST(OfflineGrantVerifierTest, TheMarkMovesOnlyOnAPassAndAbsorbsSmallStepsBack) {
  GrantWorld world;
  world.recordEvidence();
  const auto verifier = world.verifier();
  // One envelope serves all the calls below; only the time and the stored record change between
  // them.
  const QString envelope = QString::fromStdString(Attempt().envelope());
  const auto verifyAt = [&](std::int64_t time) {
    return grantRefusal([&] {
      verifier->verify(envelope, QStringLiteral("expense.record"), QStringLiteral("till-1"), time,
                       QStringLiteral("shop-1"), QStringLiteral("user-1"));
    });
  };
  // The mark goes to t on the first pass, stays there through the steps back and the refusals, and
  // moves to t + 10 on the next pass.
  const std::int64_t t = kIssuedAt + 500;
  ASSERT_EQ(verifyAt(t), "");
  EXPECT_EQ(highWaterOf(world.entry.record()), t);
  // A step back of up to 120 s passes and leaves the mark where it was.
  EXPECT_EQ(verifyAt(t - 1), "");
  EXPECT_EQ(verifyAt(t - 120), "");
  EXPECT_EQ(highWaterOf(world.entry.record()), t);
  // One second past the allowed 120, counted from the mark at t and not from the previous accepted
  // time of t - 120.
  EXPECT_EQ(verifyAt(t - 121), "clockRollback");
  // A refused grant leaves the mark alone, so one wrong reading cannot lock the device out.
  EXPECT_EQ(verifyAt(kIssuedAt + kLease + 5000), "expired");
  EXPECT_EQ(highWaterOf(world.entry.record()), t);
  EXPECT_EQ(verifyAt(t + 10), "");
  // The evidence's server time equals the mark, so recording it does not raise the mark, and the
  // check below sees only what the refused verification does.
  world.recordEvidence("manager", 4, true, t + 10);
  EXPECT_EQ(verifyAt(t + 20), "onlineEvidenceMismatch");
  EXPECT_EQ(highWaterOf(world.entry.record()), t + 10);
}

TEST(OfflineGrantVerifierTest, DeactivationUnderANewEpochRefusesTheOldGrant) {
  GrantWorld world;
  world.recordEvidence();
  const auto verifier = world.verifier();
  const QString envelope = QString::fromStdString(Attempt().envelope());
  // The envelope was signed earlier and does not change. Its signature and lease still hold, so
  // only the newer evidence can refuse it; checking at kIssuedAt + 2 keeps the time ahead of the
  // mark.
  world.recordEvidence("owner", 4, false, kIssuedAt + 1);
  EXPECT_EQ(grantRefusal([&] {
              verifier->verify(envelope, QStringLiteral("expense.record"), QStringLiteral("till-1"), kIssuedAt + 2,
                               QStringLiteral("shop-1"), QStringLiteral("user-1"));
            }),
            "onlineEvidenceMismatch");
}

TEST(OfflineGrantVerifierTest, PinnedKeysMustBeIdentifiersOf32Bytes) {
  GrantWorld world;
  const OfflineGrantPolicy policy({QStringLiteral("expense.record")}, 60);
  // A space in the id, an empty id, and a key one byte short; the first two come with keys of the
  // right length, so the id alone is at fault.
  const std::map<QString, QByteArray> wrong[] = {
      {{"bad key", QByteArray(32, 'k')}}, {{"", QByteArray(32, 'k')}}, {{"carvelo-1", QByteArray(31, 'k')}}};
  for (const auto& keys : wrong) {
    EXPECT_THROW(OfflineGrantVerifier(keys, policy, world.store), ArgumentError);
  }
  // One second outside the range at either end: 86400 is accepted elsewhere in these tests, and a
  // lease of no length makes no sense as a limit.
  for (const std::int64_t duration : {0, 86401}) {
    EXPECT_THROW(OfflineGrantPolicy({}, duration), ArgumentError);
  }
}

}  // namespace offline_grant_verifier_test
}  // namespace carvelo::testing
