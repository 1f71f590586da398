/*
 * Answers what a signed-in device's member may do now, and what it may do while offline. Both
 * routes run inside answerRefusals, so a RouteRefusal thrown by a check becomes the answer.
 * evidence takes the device from the query and only reads; offlineGrant takes it from the body and
 * passes the store a callback that checks the access and fills in the grant, which is then put in
 * an envelope with grantKey_.
 */
#include "core/support/base64url.h"
#include "service/grants/offline_grant.h"
#include "service/identity/crypto_digest.h"
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/route_refusals.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"

namespace carvelo::service {

RouteAnswer ShopRoutes::evidence(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    const DeviceAccess access = approvedDeviceAccess(db, call);
    const Membership& member = *access.membership;

    RouteAnswer answer;
    answer.body["uid"] = call.uid;
    answer.body["shopId"] = call.shopId;
    answer.body["deviceId"] = access.device->deviceId;
    answer.body["role"] = member.role;
    answer.body["authEpoch"] = member.authEpoch;
    answer.body["policyVersion"] = kGrantPolicyVersion;
    // approvedDeviceAccess has already refused every membership that is not active, so this holds
    // whenever the line is reached.
    answer.body["active"] = true;
    answer.body["serverTime"] = clock_();
    return answer;
  });
}

RouteAnswer ShopRoutes::offlineGrant(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = resourceIdIn(bodyWithTexts(call, {"deviceId"}), "deviceId");
    // Decided and recorded on one snapshot: no grant is made from a membership that changed meanwhile.
    const IssuedGrant grant =
        DeviceStore(db).issueGrant(call.shopId, call.uid, deviceId, [&](const DeviceAccess& access) {
          requireApprovedDevice(access, call.uid);
          const Membership& member = *access.membership;
          IssuedGrant made;
          made.actions = grantActions(member.role, settings_.grantPolicy);
          // A role left without actions by the policy is refused, so no grant goes out that
          // permits nothing.
          if (made.actions.empty()) throw RouteRefusal(403, route_code::kNoOfflineActions);
          // 18 bytes give 144 random bits and fill exactly 24 base64url characters, with no
          // padding.
          made.grantId = base64urlEncode(randomBytes(18));
          made.shopId = call.shopId;
          made.deviceId = deviceId;
          made.uid = call.uid;
          made.role = member.role;
          made.authEpoch = member.authEpoch;
          made.kid = grantKey_.kid();
          made.iat = clock_();
          // Both times come from one clock reading, so the lease is exactly leaseSeconds_ long.
          made.exp = made.iat + leaseSeconds_;
          return made;
        });
    RouteAnswer answer;
    answer.body = grantEnvelope(grant, grantKey_);
    return answer;
  });
}

}  // namespace carvelo::service
