#include "service/grants/offline_grant.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "core/support/json_members.h"
#include "service/grants/role_commands.h"

#include <algorithm>
#include <stdexcept>

namespace carvelo::service {

std::int64_t grantLeaseSeconds(const OfflineGrantPolicy& policy) {
  if (policy.leaseSeconds < 1) throw std::invalid_argument("An offline grant lease must be at least one second.");
  return std::min(policy.leaseSeconds, kMaxGrantLeaseSeconds);
}

std::vector<std::string> grantActions(std::string_view role, const OfflineGrantPolicy& policy) {
  std::vector<std::string> actions;
  for (const std::string& type : roleCommandTypes(role)) {
    if (std::find(policy.offlineActions.begin(), policy.offlineActions.end(), type) != policy.offlineActions.end())
      actions.push_back(type);
  }
  std::sort(actions.begin(), actions.end());
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
  return actions;
}

std::string canonicalGrantPayload(const IssuedGrant& grant) {
  // Members in name order; a compact dump writes no white space.
  return jsonObject("actions", grant.actions, "authEpoch", grant.authEpoch, "deviceId", grant.deviceId, "exp",
                    grant.exp, "grantId", grant.grantId, "iat", grant.iat, "policyVersion", kGrantPolicyVersion, "role",
                    grant.role, "shopId", grant.shopId, "uid", grant.uid)
      .dump();
}

Json grantEnvelope(const IssuedGrant& grant, const GrantKey& key) {
  if (grant.kid != key.kid()) throw std::invalid_argument("The grant names another key than the one signing it.");
  const std::string payload = base64urlEncode(canonicalGrantPayload(grant));
  return jsonObject("v", 1, "kid", key.kid(), "payload", payload, "signature",
                    base64urlEncode(key.sign(offlineGrantSignatureDomain(key.kid(), payload))));
}

}  // namespace carvelo::service
