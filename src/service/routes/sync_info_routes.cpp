/*
 * Tells a device what the service supports and how far its own sequence has come. Both routes go
 * through approvedDeviceAnswer, so their lambdas run only after shop, membership and device have
 * been checked, and they dereference all three without a test.
 */
#include "core/support/json_members.h"
#include "service/grants/role_commands.h"
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"

namespace carvelo::service {

RouteAnswer ShopRoutes::capabilities(pg::Connection& db, const RouteCall& call) const {
  return approvedDeviceAnswer(db, call, [&](const DeviceAccess& access) {
    const Membership& member = *access.membership;
    // The arguments alternate between member name and value, so a new member needs both.
    // ledgerMode follows from the journal alone: a head of 0 gives "empty", a head of 1 or more
    // "v2".
    return jsonObject(
        "v2Ready", true, "ledgerMode", access.shop->journalHead == 0 ? "empty" : "v2", "timezone",
        access.shop->timezone, "bootstrap", "journalReplayPinnedV2", "supportedOperationTypes",
        Json::array({"ledger.commit.v2"}), "allowedCommands", roleCommandTypes(member.role), "role", member.role,
        "hostedDeployment",
        jsonObject("contract", "carvelo-hosted-ledger-v2-r4", "firebaseProject", settings_.identityProject, "uid",
                   call.uid, "shopId", call.shopId, "deviceId", access.device->deviceId));
  });
}

RouteAnswer ShopRoutes::syncStatus(pg::Connection& db, const RouteCall& call) const {
  // lastSeq comes from the device in the access just checked, so no second read is needed.
  return approvedDeviceAnswer(db, call,
                              [](const DeviceAccess& access) { return jsonObject("lastSeq", access.device->lastSeq); });
}

}  // namespace carvelo::service
