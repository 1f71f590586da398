#include "service/grants/role_commands.h"
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"

namespace carvelo::service {

RouteAnswer ShopRoutes::capabilities(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    const DeviceAccess access = approvedDeviceAccess(db, call);
    const Membership& member = *access.membership;

    Json deployment = Json::object();
    deployment["contract"] = "carvelo-hosted-ledger-v2-r4";
    deployment["firebaseProject"] = settings_.identityProject;
    deployment["uid"] = call.uid;
    deployment["shopId"] = call.shopId;
    deployment["deviceId"] = access.device->deviceId;

    RouteAnswer answer;
    answer.body["v2Ready"] = true;
    answer.body["ledgerMode"] = access.shop->journalHead == 0 ? "empty" : "v2";
    answer.body["timezone"] = access.shop->timezone;
    answer.body["bootstrap"] = "journalReplayPinnedV2";
    answer.body["supportedOperationTypes"] = Json::array({"ledger.commit.v2"});
    answer.body["allowedCommands"] = roleCommandTypes(member.role);
    answer.body["role"] = member.role;
    answer.body["hostedDeployment"] = std::move(deployment);
    return answer;
  });
}

RouteAnswer ShopRoutes::syncStatus(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    const DeviceAccess access = approvedDeviceAccess(db, call);
    const Device& device = *access.device;
    RouteAnswer answer;
    answer.body["lastSeq"] = device.lastSeq;
    return answer;
  });
}

}  // namespace carvelo::service
