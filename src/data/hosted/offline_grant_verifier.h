#pragma once

#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/offline_grant_store.h"
#include "data/hosted/verified_offline_grant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace carvelo {

// How far below the high-water mark a trusted time may fall and still be
// taken: a time-sync correction must not lock a device out.
inline constexpr std::int64_t kClockStepToleranceSeconds = 120;

// Checks a signed offline grant against the pinned keys, the policy and
// the grant store's evidence and high-water mark. Thread-safe.
class OfflineGrantVerifier {
 public:
  // ArgumentError "Invalid pinned Ed25519 key" when a key id is not an
  // identifier or a key is not 32 bytes.
  OfflineGrantVerifier(const std::map<QString, QByteArray>& pinnedKeys, OfflineGrantPolicy policy,
                       std::shared_ptr<OfflineGrantStore> store);
  ~OfflineGrantVerifier();
  OfflineGrantVerifier(const OfflineGrantVerifier&) = delete;
  OfflineGrantVerifier& operator=(const OfflineGrantVerifier&) = delete;

  // The grant for `action` on this device, business and user at the trusted
  // time (seconds), or an OfflineGrantException with the first failing
  // step's code. Reads the store once, and raises its high-water mark to
  // the trusted time only when the grant passes.
  VerifiedOfflineGrant verify(const QString& envelope, const QString& action, const QString& deviceId,
                              std::int64_t trustedTime, const QString& shopId, const QString& uid) const;

  const OfflineGrantPolicy& policy() const { return policy_; }
  OfflineGrantStore& store() const { return *store_; }

 private:
  struct PinnedKeys;

  VerifiedOfflineGrant verifyChecked(const QString& envelope, const QString& action, const QString& deviceId,
                                     std::int64_t trustedTime, const QString& shopId, const QString& uid) const;

  std::unique_ptr<PinnedKeys> keys_;
  OfflineGrantPolicy policy_;
  std::shared_ptr<OfflineGrantStore> store_;
};

}  // namespace carvelo
