#pragma once

#include <QString>

#include <cstdint>

namespace carvelo {

// The service's word, read online, that a user is an active member of a
// business on a device, with the membership's role, epoch and policy.
struct AuthenticatedAuthorizationEvidence {
  QString uid;
  QString shopId;
  QString deviceId;
  QString role;
  std::int64_t authEpoch = 0;
  std::int64_t policyVersion = 0;
  std::int64_t serverTime = 0;  // seconds since the Unix epoch
  bool active = false;
};

}  // namespace carvelo
