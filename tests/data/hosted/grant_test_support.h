#pragma once

#include "core/support/json.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/offline_grant_store.h"
#include "data/hosted/offline_grant_verifier.h"
#include "service/grants/grant_key.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::testing {

inline constexpr std::int64_t kIssuedAt = 1765000000;
inline constexpr std::int64_t kLease = 28800;

// One secure-store entry in memory that counts writes and can be made to fail.
struct MemoryEntry {
  std::optional<QString> value;
  int writes = 0;
  bool failReads = false;
  bool failWrites = false;
  bool dropWrites = false;  // accepts a write but keeps the old value

  SecureValueRead reader();
  SecureValueWrite writer();
  Json record() const { return value ? Json::parse(value->toStdString()) : Json::object(); }
};

// The payload the service would sign for an owner of "shop-1" on "till-1".
Json ownerPayload();

// The envelope text over exactly `payloadText`, signed by `key` under `kid`.
std::string signedEnvelope(const service::GrantKey& key, const std::string& kid, const std::string& payloadText);
inline std::string signedEnvelope(const service::GrantKey& key, const Json& payload) {
  return signedEnvelope(key, key.kid(), payload.dump());
}

QByteArray publicKeyOf(const service::GrantKey& key);

// The grant key of the tests, the policy of three offline actions and a
// store in memory with active owner evidence for the payload's membership.
struct GrantWorld {
  GrantWorld();

  std::shared_ptr<OfflineGrantVerifier> verifier(std::int64_t maxDuration = 86400);
  void recordEvidence(const QString& role = QStringLiteral("owner"), std::int64_t epoch = 3, bool active = true,
                      std::int64_t serverTime = kIssuedAt);

  // Pinned as "carvelo-test-1" and "carvelo-test-2".
  static const service::GrantKey& key();
  static const service::GrantKey& otherKey();
  MemoryEntry entry;
  std::shared_ptr<OfflineGrantStore> store;
};

// The code of the OfflineGrantException `run` throws; "" when it returns.
template <typename Run>
QString grantRefusal(Run&& run) {
  try {
    run();
  } catch (const OfflineGrantException& error) {
    return error.code();
  }
  return {};
}

}  // namespace carvelo::testing
