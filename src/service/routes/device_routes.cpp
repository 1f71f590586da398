/*
 * Registers a device for a member and revokes one for an owner or manager. Each route checks the
 * form of the call before it opens the store, and then judges what the store answers. Registration
 * ends in a normal answer only when the device is neither pending nor revoked; otherwise the
 * stored status comes back as a refusal.
 */
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/route_refusals.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"

#include <cstddef>

namespace carvelo::service {
namespace {

// The store keeps display names of 1 to 200 characters.
bool isDisplayName(const std::string& text) {
  std::size_t characters = 0;
  // In UTF-8 every byte after the first of a character has the form 10xxxxxx, so counting the
  // other bytes counts code points: the bytes C3 A9 are one character, and only C3 is counted.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters >= 1 && characters <= 200;
}

RouteAnswer deviceAnswer(const std::string& deviceId, DeviceStatus status) {
  RouteAnswer answer;
  answer.body["deviceId"] = deviceId;
  answer.body["status"] = std::string(toText(status));
  return answer;
}

}  // namespace

RouteAnswer ShopRoutes::registerDevice(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const Json& body = bodyWithTexts(call, {"deviceId", "displayName"});
    const std::string deviceId = resourceIdIn(body, "deviceId");
    const std::string& displayName = body.at("displayName").get_ref<const std::string&>();
    if (!isDisplayName(displayName)) throw RouteRefusal(400, route_code::kInvalidRequest);

    // The membership check goes in as a callback, so that it judges the access the store hands it
    // and not one read separately before.
    const DeviceStore::Registration registration = DeviceStore(db).registerDevice(
        call.shopId, deviceId, call.uid, displayName, [](const DeviceAccess& access) { requireActiveMember(access); });
    // Tested before the missing device, so that a device held by another user answers 409 and not
    // 403 notMember.
    if (registration.outcome == StoreOutcome::conflict) throw RouteRefusal(409, route_code::kDeviceOfAnotherUser);
    if (!registration.device) throw RouteRefusal(403, route_code::kNotMember);
    refuseUnapprovedDevice(*registration.device);
    return deviceAnswer(deviceId, registration.device->status);
  });
}

RouteAnswer ShopRoutes::revokeDevice(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = resourceIdIn(bodyWithTexts(call, {"deviceId"}), "deviceId");

    DeviceStore devices(db);
    const DeviceAccess access = devices.access(call.shopId, call.uid, deviceId);
    const Membership& member = requireActiveMember(access);
    // The role counts only after requireActiveMember, so a deactivated owner hears memberInactive,
    // not roleDenied. The device in access is not looked at; an unknown one shows in the outcome
    // of revokeDevice below.
    if (member.role != "owner" && member.role != "manager") throw RouteRefusal(403, route_code::kRoleDenied);
    if (devices.revokeDevice(call.shopId, deviceId) == StoreOutcome::notFound)
      throw RouteRefusal(404, route_code::kDeviceNotFound);
    // Revoked now or before: a revocation is final.
    return deviceAnswer(deviceId, DeviceStatus::revoked);
  });
}

}  // namespace carvelo::service
