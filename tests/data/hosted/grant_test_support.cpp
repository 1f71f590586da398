/*
 * Builds what the offline grant tests need: a secure-store entry whose reads and writes can fail,
 * an owner's payload, signed envelopes, and verifiers that share one store. A test signs a payload
 * with one of the two keys, and a verifier from GrantWorld knows the public halves of both.
 */
#include "data/hosted/grant_test_support.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "data/auth/offline_grant_exception.h"
#include "service/grants/offline_grant.h"

#include <stdexcept>

namespace carvelo::testing {

SecureValueRead MemoryEntry::reader() {
  // The closure points at this entry, so the entry must outlive it and stay in place; faults set
  // later still take effect.
  return [this] {
    if (failReads) throw std::runtime_error("The secure store is locked.");
    return value;
  };
}

SecureValueWrite MemoryEntry::writer() {
  return [this](const QString& text) {
    if (failWrites) throw std::runtime_error("The secure store is locked.");
    // A dropped write is counted, a failed one is not.
    ++writes;
    if (!dropWrites) value = text;
  };
}

Json ownerPayload() {
  Json payload = Json::object();
  payload["actions"] = Json::array({"expense.record", "reminder.status"});
  payload["authEpoch"] = 3;
  payload["deviceId"] = "till-1";
  // 1765000000 + 28800 = 1765028800, well within the verifier's default maximum duration of 86400.
  payload["exp"] = kIssuedAt + kLease;
  payload["grantId"] = "grant-1";
  payload["iat"] = kIssuedAt;
  payload["policyVersion"] = 1;
  payload["role"] = "owner";
  payload["shopId"] = "shop-1";
  payload["uid"] = "user-1";
  return payload;
}

std::string signedEnvelope(const service::GrantKey& key, const std::string& kid, const std::string& payloadText) {
  const std::string payload = base64urlEncode(payloadText);
  Json envelope = Json::object();
  envelope["v"] = 1;
  envelope["kid"] = kid;
  envelope["payload"] = payload;
  // The signature covers the kid and the encoded payload, not the raw text, so changing either one
  // invalidates it.
  envelope["signature"] = base64urlEncode(key.sign(offlineGrantSignatureDomain(kid, payload)));
  return envelope.dump();
}

QByteArray publicKeyOf(const service::GrantKey& key) { return QByteArray::fromStdString(key.publicKeyBytes()); }

GrantWorld::GrantWorld() : store(std::make_shared<OfflineGrantStore>(entry.reader(), entry.writer())) {}

const service::GrantKey& GrantWorld::key() {
  // Made once per process, so envelopes and verifiers from different GrantWorlds fit together.
  static const service::GrantKey made = service::GrantKey::generate("carvelo-test-1");
  return made;
}

const service::GrantKey& GrantWorld::otherKey() {
  static const service::GrantKey made = service::GrantKey::generate("carvelo-test-2");
  return made;
}

std::shared_ptr<OfflineGrantVerifier> GrantWorld::verifier(std::int64_t maxDuration) {
  // Allows "preferences.save", which ownerPayload does not grant.
  const OfflineGrantPolicy policy(
      {QStringLiteral("expense.record"), QStringLiteral("preferences.save"), QStringLiteral("reminder.status")},
      maxDuration);
  return std::make_shared<OfflineGrantVerifier>(
      std::map<QString, QByteArray>{{"carvelo-test-1", publicKeyOf(key())},
                                    {"carvelo-test-2", publicKeyOf(otherKey())}},
      policy, store);
}

void GrantWorld::recordEvidence(const QString& role, std::int64_t epoch, bool active, std::int64_t serverTime) {
  store->recordOnlineEvidence({QStringLiteral("user-1"), QStringLiteral("shop-1"), QStringLiteral("till-1"), role,
                               epoch, 1, serverTime, active});
}

}  // namespace carvelo::testing
