#include "service/grants/offline_grant.h"
#include "service/identity/base64url.h"
#include "service/identity/crypto_digest.h"
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/route_refusals.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"

namespace carvelo::service {

RouteAnswer ShopRoutes::evidence(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = deviceIdFromQuery(call);
    const DeviceAccess access = DeviceStore(db).access(call.shopId, call.uid, deviceId);
    requireApprovedDevice(access, call.uid);
    const Membership& member = *access.membership;

    RouteAnswer answer;
    answer.body["uid"] = call.uid;
    answer.body["shopId"] = call.shopId;
    answer.body["deviceId"] = deviceId;
    answer.body["role"] = member.role;
    answer.body["authEpoch"] = member.authEpoch;
    answer.body["policyVersion"] = kGrantPolicyVersion;
    answer.body["active"] = true;
    answer.body["serverTime"] = clock_();
    return answer;
  });
}

RouteAnswer ShopRoutes::offlineGrant(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = resourceIdIn(bodyWithTexts(call, {"deviceId"}), "deviceId");
    DeviceStore devices(db);
    const DeviceAccess access = devices.access(call.shopId, call.uid, deviceId);
    requireApprovedDevice(access, call.uid);
    const Membership& member = *access.membership;

    IssuedGrant grant;
    grant.actions = grantActions(member.role, settings_.grantPolicy);
    if (grant.actions.empty()) throw RouteRefusal(403, route_code::kNoOfflineActions);
    grant.grantId = base64urlEncode(randomBytes(18));
    grant.shopId = call.shopId;
    grant.deviceId = deviceId;
    grant.uid = call.uid;
    grant.role = member.role;
    grant.authEpoch = member.authEpoch;
    grant.kid = grantKey_.kid();
    grant.iat = clock_();
    grant.exp = grant.iat + leaseSeconds_;

    RouteAnswer answer;
    answer.body = grantEnvelope(grant, grantKey_);
    devices.recordGrant(grant);
    return answer;
  });
}

}  // namespace carvelo::service
