/*
 * Checks the path of an offline grant from policy to signature: which actions a role gets, how
 * long the lease runs, the exact payload text and the signed envelope around it. The payload and
 * envelope tests share sampleGrant, so both work on the same bytes. The last test covers the key
 * itself, its text forms and the PEM texts it refuses.
 */
#include "service/grants/offline_grant.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "service/grants/grant_key.h"
#include "service/identity/pem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo::testing {
namespace offline_grant_test {

using service::OfflineGrantPolicy;

TEST(OfflineGrantTest, ActionsAreTheRolesCommandsThePolicyAllowsInAscendingOrder) {
  const OfflineGrantPolicy production;
  OfflineGrantPolicy wide;
  // Listed out of order on purpose, since the result has to come back ascending. It leaves out
  // preferences.save, so the owner loses that action under this policy.
  wide.offlineActions = {"stock.adjust", "sale.confirm", "reminder.status", "expense.record", "medicine.edit"};
  struct Case {
    const char* role;
    const OfflineGrantPolicy& policy;
    std::vector<std::string> actions;
  };
  // The result is what role and policy have in common: of the five wide actions a cashier keeps
  // only reminder.status and sale.confirm. An unknown role gets an empty list, not an error.
  const Case cases[] = {
      {"owner", production, {"expense.record", "preferences.save", "reminder.status"}},
      {"manager", production, {"expense.record", "preferences.save", "reminder.status"}},
      {"cashier", production, {"reminder.status"}},
      {"inventoryOperator", production, {}},
      {"viewer", production, {}},
      {"stranger", production, {}},
      {"owner", wide, {"expense.record", "medicine.edit", "reminder.status", "sale.confirm", "stock.adjust"}},
      {"cashier", wide, {"reminder.status", "sale.confirm"}},
      {"inventoryOperator", wide, {"medicine.edit"}},
  };
  for (const Case& c : cases) EXPECT_EQ(service::grantActions(c.role, c.policy), c.actions) << c.role;
}

TEST(OfflineGrantTest, TheLeaseNeverExceedsEightHours) {
  // The cap is 8 × 3600 = 28800 seconds: 28800 passes unchanged and 28801 is cut to 28800.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 1}, {600, 600}, {28800, 28800}, {28801, 28800}, {86400, 28800}};
  for (const auto& [configured, lease] : cases) {
    OfflineGrantPolicy policy;
    policy.leaseSeconds = configured;
    EXPECT_EQ(service::grantLeaseSeconds(policy), lease) << configured;
  }
  OfflineGrantPolicy none;
  // Zero isn't raised to a minimum but refused.
  none.leaseSeconds = 0;
  EXPECT_THROW(service::grantLeaseSeconds(none), std::invalid_argument);
}

// exp lies 28800 seconds after iat, a full eight-hour lease.
service::IssuedGrant sampleGrant() {
  service::IssuedGrant grant;
  grant.grantId = "g_1-x";
  grant.shopId = "shop-1";
  grant.deviceId = "device-1";
  grant.uid = "user:1@example.com";
  grant.role = "cashier";
  grant.authEpoch = 3;
  grant.actions = {"reminder.status"};
  grant.kid = "carvelo-prod-1";
  grant.iat = 1700000000;
  grant.exp = 1700028800;
  return grant;
}

TEST(OfflineGrantTest, ThePayloadIsWrittenInItsCanonicalForm) {
  // Members stand in ascending order of name, without spaces, because the signature depends on
  // every byte. The kid isn't among them; it travels in the envelope.
  EXPECT_EQ(service::canonicalGrantPayload(sampleGrant()),
            R"({"actions":["reminder.status"],"authEpoch":3,"deviceId":"device-1","exp":1700028800,)"
            R"("grantId":"g_1-x","iat":1700000000,"policyVersion":1,"role":"cashier","shopId":"shop-1",)"
            R"("uid":"user:1@example.com"})");
}

TEST(OfflineGrantTest, TheEnvelopeIsSignedOverTheDomainWithThePinnedKey) {
  const service::GrantKey key = service::GrantKey::generate();
  const Json envelope = service::grantEnvelope(sampleGrant(), key);
  ASSERT_EQ(envelope.size(), 4u);
  // Sorted by name, "v" would come last, so this holds only while the envelope keeps insertion
  // order.
  EXPECT_EQ(envelope.begin().key(), "v");
  EXPECT_EQ(envelope.at("v"), 1);
  EXPECT_EQ(envelope.at("kid"), "carvelo-prod-1");
  const std::string payload = envelope.at("payload").get<std::string>();
  EXPECT_EQ(base64urlDecode(payload), service::canonicalGrantPayload(sampleGrant()));
  EXPECT_EQ(payload.find('='), std::string::npos);
  const std::optional<std::string> signature = base64urlDecode(envelope.at("signature").get<std::string>());
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), 64u);

  // The signature covers the kid and the base64url text as sent, so a verifier needn't rebuild the
  // JSON to check it.
  const std::string domain = "carvelo.offline-grant.v1\ncarvelo-prod-1\n" + payload;
  EXPECT_EQ(offlineGrantSignatureDomain("carvelo-prod-1", payload), domain);
  EXPECT_TRUE(service::verifyEd25519(key.publicKeyBytes(), domain, *signature));
  // One more byte in the message, or another key, must make the check fail.
  EXPECT_FALSE(service::verifyEd25519(key.publicKeyBytes(), domain + "x", *signature));
  EXPECT_FALSE(service::verifyEd25519(service::GrantKey::generate().publicKeyBytes(), domain, *signature));
}

TEST(GrantKeyTest, AKeyComesBackFromItsPemAndOtherKeysAreRefused) {
  const service::GrantKey key = service::GrantKey::generate();
  EXPECT_EQ(key.publicKeyBytes().size(), 32u);
  // 32 bytes are 256 bits, which at 6 bits a character take 43 characters without padding.
  EXPECT_EQ(key.publicKeyText().size(), 43u);
  EXPECT_EQ(base64urlDecode(key.publicKeyText()), key.publicKeyBytes());
  // The kid is passed beside the PEM, so the caller chooses it at loading.
  const std::optional<service::GrantKey> loaded = service::GrantKey::fromPrivateKeyPem(key.privateKeyPem(), "k-2");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->kid(), "k-2");
  EXPECT_EQ(loaded->publicKeyBytes(), key.publicKeyBytes());
  EXPECT_EQ(loaded->publicKeyPem(), key.publicKeyPem());
  EXPECT_TRUE(service::verifyEd25519(key.publicKeyBytes(), "message", loaded->sign("message")));

  // Each refusal is an empty optional: text that is no PEM, a public key where a private one is
  // needed, and a private key of another algorithm.
  EXPECT_FALSE(service::GrantKey::fromPrivateKeyPem("not a key"));
  EXPECT_FALSE(service::GrantKey::fromPrivateKeyPem(key.publicKeyPem()));
  EXPECT_FALSE(service::GrantKey::fromPrivateKeyPem(service::privateKeyPem(service::generateRsaKey(1024).get())));
}

}  // namespace offline_grant_test
}  // namespace carvelo::testing
