/*
 * Turns an issued grant into the signed envelope a device receives, and works out the lease and
 * actions a policy allows. The grant becomes one fixed JSON text, then base64url, and the
 * signature is made over a domain text built from the key id and that encoded form.
 */
#include "service/grants/offline_grant.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "service/grants/role_commands.h"

#include <algorithm>
#include <stdexcept>

namespace carvelo::service {

std::int64_t grantLeaseSeconds(const OfflineGrantPolicy& policy) {
  if (policy.leaseSeconds < 1) throw std::invalid_argument("An offline grant lease must be at least one second.");
  // A policy of 36000 seconds is cut to 28800, while 600 stays 600.
  return std::min(policy.leaseSeconds, kMaxGrantLeaseSeconds);
}

std::vector<std::string> grantActions(std::string_view role, const OfflineGrantPolicy& policy) {
  std::vector<std::string> actions;
  for (const std::string& type : roleCommandTypes(role)) {
    if (std::find(policy.offlineActions.begin(), policy.offlineActions.end(), type) != policy.offlineActions.end())
      actions.push_back(type);
  }
  std::sort(actions.begin(), actions.end());
  // unique() drops only equal neighbours, so the sort must come first: "b", "a", "b" becomes "a",
  // "b", "b" and then "a", "b".
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
  return actions;
}

std::string canonicalGrantPayload(const IssuedGrant& grant) {
  // Members inserted in name order; a compact dump writes no white space.
  Json payload = Json::object();
  payload["actions"] = grant.actions;
  payload["authEpoch"] = grant.authEpoch;
  payload["deviceId"] = grant.deviceId;
  payload["exp"] = grant.exp;
  payload["grantId"] = grant.grantId;
  payload["iat"] = grant.iat;
  payload["policyVersion"] = kGrantPolicyVersion;
  payload["role"] = grant.role;
  payload["shopId"] = grant.shopId;
  payload["uid"] = grant.uid;
  return payload.dump();
}

Json grantEnvelope(const IssuedGrant& grant, const GrantKey& key) {
  // The payload does not carry the key id, so a mismatch would otherwise go unnoticed in the
  // envelope.
  if (grant.kid != key.kid()) throw std::invalid_argument("The grant names another key than the one signing it.");
  const std::string payload = base64urlEncode(canonicalGrantPayload(grant));
  Json envelope = Json::object();
  envelope["v"] = 1;
  envelope["kid"] = key.kid();
  envelope["payload"] = payload;
  // Signs the very string placed in the envelope, so a receiver can check it without rebuilding
  // the JSON.
  envelope["signature"] = base64urlEncode(key.sign(offlineGrantSignatureDomain(key.kid(), payload)));
  return envelope;
}

}  // namespace carvelo::service
