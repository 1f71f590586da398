#pragma once

#include "service/grants/grant_key.h"
#include "service/store/store_records.h"

#include "core/support/json.h"
#include "ledger_wire/offline_actions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo::service {

// Devices refuse a grant whose lease is longer than eight hours.
inline constexpr std::int64_t kMaxGrantLeaseSeconds = 28800;
// The only policy version devices accept.
inline constexpr std::int64_t kGrantPolicyVersion = 1;

// What the service may grant for offline use.
struct OfflineGrantPolicy {
  // The shop's offline actions, the command types that may be granted for offline use.
  std::vector<std::string> offlineActions{wire::kOfflineCommandTypes.begin(), wire::kOfflineCommandTypes.end()};
  // How long a grant lasts; longer values are cut to kMaxGrantLeaseSeconds.
  std::int64_t leaseSeconds = kMaxGrantLeaseSeconds;
};

// The lease a grant gets under the policy; std::invalid_argument below one second.
std::int64_t grantLeaseSeconds(const OfflineGrantPolicy& policy);

// The role's command types that the policy allows offline, ascending by
// code unit; empty when the role may run none of them offline.
std::vector<std::string> grantActions(std::string_view role, const OfflineGrantPolicy& policy);

// The payload's one accepted text: members by name, no white space.
std::string canonicalGrantPayload(const IssuedGrant& grant);

// {"v":1,"kid","payload","signature"} for the grant, signed with `key`
// (the grant's kid must be the key's).
Json grantEnvelope(const IssuedGrant& grant, const GrantKey& key);

}  // namespace carvelo::service
