/*
 * Turns the access read for a user and device into a usable membership or device, or throws the
 * refusal that fits. The checks build on each other: requireApprovedDevice first runs
 * requireActiveMember, then looks at the device's user and last at its status, so the answer names
 * the first condition that fails.
 */
#include "service/routes/member_access.h"

#include "service/routes/request_checks.h"
#include "service/routes/route_call.h"
#include "service/routes/route_refusals.h"

namespace carvelo::service {

// The reference points into access, which must outlive it.
const Membership& requireActiveMember(const DeviceAccess& access) {
  if (!access.shop || !access.membership) throw RouteRefusal(403, route_code::kNotMember);
  if (access.membership->status != MemberStatus::active) throw RouteRefusal(403, route_code::kMemberInactive);
  if (access.shop->status != ShopStatus::active) throw RouteRefusal(403, route_code::kBusinessApprovalRequired);
  return *access.membership;
}

void refuseUnapprovedDevice(const Device& device) {
  if (device.status == DeviceStatus::revoked) throw RouteRefusal(403, route_code::kDeviceRevoked);
  if (device.status == DeviceStatus::pending) throw RouteRefusal(428, route_code::kDeviceApprovalRequired);
}

const Device& requireApprovedDevice(const DeviceAccess& access, const std::string& uid) {
  requireActiveMember(access);
  if (!access.device) throw RouteRefusal(403, route_code::kDeviceNotRegistered);
  // Comes before the status check, so a user is not told whether another user's device is revoked
  // or waiting.
  if (access.device->uid != uid) throw RouteRefusal(403, route_code::kDeviceOfAnotherUser);
  refuseUnapprovedDevice(*access.device);
  return *access.device;
}

DeviceAccess approvedDeviceAccess(pg::Connection& db, const RouteCall& call) {
  requireShopId(call);
  const std::string deviceId = deviceIdFromQuery(call);
  DeviceAccess access = DeviceStore(db).access(call.shopId, call.uid, deviceId);
  requireApprovedDevice(access, call.uid);
  // From here on shop, membership and device are all present, so callers dereference them without
  // a test.
  return access;
}

}  // namespace carvelo::service
