/*
 * Verifies a signed offline grant and answers its contents, or throws an exception with a refusal
 * code. The envelope is parsed and its signature checked before the payload is read; then come the
 * bindings, the actions, the policy version and the duration. The last step runs inside one store
 * update, which compares the stored evidence and clock mark and raises the mark on success. Pinned
 * keys are loaded in the constructor and only read later, so the store's mutex is the one lock the
 * checks need.
 */
#include "data/hosted/offline_grant_verifier.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "core/support/json.h"
#include "core/support/openssl_handles.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/offline_grant_payload.h"
#include "data/hosted/offline_grant_record.h"

#include <openssl/evp.h>

#include <optional>

namespace carvelo {
namespace {

// Counted in QString's UTF-16 units and checked before parsing, which bounds the work spent on an
// oversized text.
constexpr qsizetype kMaxEnvelopeLength = 16384;
constexpr qsizetype kSignatureLength = 64;
constexpr qsizetype kPublicKeyLength = 32;

[[noreturn]] void refuseGrant(const char* code) { throw OfflineGrantException(QString::fromLatin1(code)); }

const unsigned char* grantBytes(const QByteArray& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

struct Envelope {
  std::string kid;
  std::string payload;
  std::string signature;
};

// Four members in all, together with the presence of v, kid, payload and signature, leaves no room
// for an unknown one. Repeated members are refused by the parser.
Envelope readEnvelope(const QString& text) {
  if (text.size() > kMaxEnvelopeLength) refuseGrant("malformed");
  Json json;
  try {
    json = parseJson(toStd(text), RepeatedMembers::refused);
  } catch (const FormatError&) {
    refuseGrant("malformed");
  }
  if (!json.is_object() || json.size() != 4) refuseGrant("malformed");
  const auto version = json.find("v");
  // The version must be a JSON integer, so 1.0 is refused although it equals 1.
  if (version == json.end() || !version->is_number_integer() || *version != 1) refuseGrant("malformed");
  for (const char* member : {"kid", "payload", "signature"}) {
    if (!json.contains(member) || !json.at(member).is_string()) refuseGrant("malformed");
  }
  return {json.at("kid").get<std::string>(), json.at("payload").get<std::string>(),
          json.at("signature").get<std::string>()};
}

// An empty action list passes, so the caller also checks that the requested action is in the
// grant.
bool containsAll(const QStringList& allowed, const QStringList& actions) {
  for (const QString& action : actions) {
    if (!allowed.contains(action)) return false;
  }
  return true;
}

}  // namespace

struct OfflineGrantVerifier::PinnedKeys {
  // Ed25519 public keys are only read while verifying, so threads share them.
  std::map<std::string, EvpPkeyPtr> byId;

  // A result other than 1 counts as a signature that does not match, while a failed setup throws
  // instead. Each call makes its own context, so concurrent calls share just the key.
  bool verifies(const EVP_PKEY* key, const QByteArray& signature, const QByteArray& message) const {
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context) throw StateError(QStringLiteral("The signature engine is unavailable."));
    // Ed25519 signs the message itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(key)) != 1) {
      throw StateError(QStringLiteral("The signature engine is unavailable."));
    }
    return EVP_DigestVerify(context.get(), grantBytes(signature), static_cast<std::size_t>(signature.size()),
                            grantBytes(message), static_cast<std::size_t>(message.size())) == 1;
  }
};

OfflineGrantVerifier::OfflineGrantVerifier(const std::map<QString, QByteArray>& pinnedKeys, OfflineGrantPolicy policy,
                                           std::shared_ptr<OfflineGrantStore> store)
    : keys_(std::make_unique<PinnedKeys>()), policy_(std::move(policy)), store_(std::move(store)) {
  for (const auto& [kid, bytes] : pinnedKeys) {
    // The length is checked first because the OpenSSL call below is told 32 bytes whatever the
    // array holds.
    if (!isGrantIdentifier(kid) || bytes.size() != kPublicKeyLength) {
      throw ArgumentError(QStringLiteral("Invalid pinned Ed25519 key"));
    }
    EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, grantBytes(bytes), kPublicKeyLength));
    if (!key) throw ArgumentError(QStringLiteral("Invalid pinned Ed25519 key"));
    keys_->byId.emplace(toStd(kid), std::move(key));
  }
}

// Defined here, where PinnedKeys is complete, because unique_ptr needs the full type to delete it.
OfflineGrantVerifier::~OfflineGrantVerifier() = default;

VerifiedOfflineGrant OfflineGrantVerifier::verify(const QString& envelope, const QString& action,
                                                  const QString& deviceId, std::int64_t trustedTime,
                                                  const QString& shopId, const QString& uid) const {
  // Refusals keep their own code, while type and JSON errors become "malformed". Whatever the
  // earlier clauses do not catch becomes "verificationUnavailable", so a failure in the store or
  // the signature engine refuses the grant and does not let it through.
  try {
    return verifyChecked(envelope, action, deviceId, trustedTime, shopId, uid);
  } catch (const OfflineGrantException&) {
    throw;
  } catch (const TypeError&) {
    refuseGrant("malformed");
  } catch (const Json::exception&) {
    refuseGrant("malformed");
  } catch (...) {
    refuseGrant("verificationUnavailable");
  }
}

VerifiedOfflineGrant OfflineGrantVerifier::verifyChecked(const QString& envelopeText, const QString& action,
                                                         const QString& deviceId, std::int64_t trustedTime,
                                                         const QString& shopId, const QString& uid) const {
  const Envelope envelope = readEnvelope(envelopeText);
  const auto key = keys_->byId.find(envelope.kid);
  if (key == keys_->byId.end()) refuseGrant("unknownKey");
  const std::optional<std::string> payloadText = base64urlDecodeStrictly(envelope.payload);
  const std::optional<std::string> signatureText = base64urlDecodeStrictly(envelope.signature);
  if (!payloadText || !signatureText) refuseGrant("malformed");
  const QByteArray payloadBytes = QByteArray::fromStdString(*payloadText);
  const QByteArray signature = QByteArray::fromStdString(*signatureText);
  // The signature covers the key id and the payload in its encoded form, as joined by
  // offlineGrantSignatureDomain, not the decoded bytes. The length test comes first, so a
  // signature of another size does not reach OpenSSL.
  if (signature.size() != kSignatureLength ||
      !keys_->verifies(key->second.get(), signature,
                       QByteArray::fromStdString(offlineGrantSignatureDomain(envelope.kid, envelope.payload)))) {
    refuseGrant("invalidSignature");
  }
  const std::optional<OfflineGrantPayload> payload = readOfflineGrantPayload(payloadBytes);
  if (!payload) refuseGrant("malformed");
  // Writing the payload again must give the same bytes. A signed payload with extra white space or
  // another member order is refused here, even though it reads correctly.
  if (QByteArrayView(payloadBytes) != QByteArrayView(canonicalOfflineGrantPayload(*payload)))
    refuseGrant("nonCanonical");
  if (payload->uid != uid || payload->shopId != shopId || payload->deviceId != deviceId) refuseGrant("bindingMismatch");
  const QStringList* roleActions = roleGrantActions(payload->role);
  // Every action in the grant must be allowed both by the role and by this policy, not just the
  // requested one: a single action outside either list denies the whole grant. An unknown role has
  // no list and is denied as well.
  if (!roleActions || !containsAll(*roleActions, payload->actions) ||
      !containsAll(policy_.offlineActions(), payload->actions) || !payload->actions.contains(action)) {
    throw OfflineGrantException(QStringLiteral("actionDenied"), action);
  }
  if (payload->policyVersion != OfflineGrantPolicy::kPolicyVersion) refuseGrant("policyMismatch");
  // The order is tested first, so the difference is positive when compared. With a limit of 3600
  // and iat 1000, exp 4600 passes and 4601 is refused.
  if (payload->iat >= payload->exp || payload->exp - payload->iat > policy_.maxDurationSeconds()) {
    refuseGrant("durationExceeded");
  }
  // The same range applies when the mark is read back, so a time outside it must not reach the
  // record.
  if (trustedTime < 0 || trustedTime > kMaxGrantInteger) refuseGrant("invalidClock");

  const std::string membership = evidenceKey(uid, shopId, deviceId);
  // Refusals come back as codes and are thrown after the update has released the lock. A refused
  // grant leaves the record untouched, so the mutation itself causes no change to save.
  const std::optional<const char*> refusal = store_->update([&](Json& record) -> std::optional<const char*> {
    // With a mark of 1000 and the tolerance of 120, a time of 880 is accepted and 879 is refused.
    if (highWaterOf(record) - kClockStepToleranceSeconds > trustedTime) return "clockRollback";
    const std::optional<StoredEvidence> evidence = storedEvidenceOf(record, membership);
    if (!evidence) return "onlineEvidenceRequired";
    // Evidence and grant must agree exactly: a newer epoch in the evidence invalidates a grant
    // issued under the old one, even before it expires.
    if (!evidence->active || evidence->role != payload->role || evidence->authEpoch != payload->authEpoch ||
        evidence->policyVersion != payload->policyVersion) {
      return "onlineEvidenceMismatch";
    }
    // The grant holds from iat inclusive to exp exclusive.
    if (trustedTime < payload->iat) return "futureIssued";
    if (trustedTime >= payload->exp) return "expired";
    // Only a grant that passed moves the mark: one wrong reading must not lock the device out.
    raiseHighWater(record, trustedTime);
    return std::nullopt;
  });
  if (refusal) refuseGrant(*refusal);
  // Reached only after the update has returned, so a mark that could not be saved refuses the
  // grant.
  return {payload->uid, payload->shopId, payload->deviceId, payload->role, payload->exp, payload->actions};
}

}  // namespace carvelo
