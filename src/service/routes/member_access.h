#pragma once

#include "service/routes/route_call.h"
#include "service/store/device_store.h"

#include <string>

namespace carvelo::service {

// The membership of a user who may use the shop. Refuses, in this order:
// 403 notMember (no shop, or not a member), 403 memberInactive, and 403
// businessApprovalRequired while the shop waits for approval.
const Membership& requireActiveMember(const DeviceAccess& access);

// Also the user's own approved device. Refuses besides: 403
// deviceNotRegistered, 403 deviceOfAnotherUser, 403 deviceRevoked and 428
// deviceApprovalRequired while it waits for approval.
const Device& requireApprovedDevice(const DeviceAccess& access, const std::string& uid);

// A read route's access: the call names the shop in its path and only the
// device in its query (400 invalidRequest otherwise), and the device is the
// user's own approved one. The answer holds the membership and the device.
DeviceAccess approvedDeviceAccess(pg::Connection& db, const RouteCall& call);

// The answer of a read route: its body made by body(access) from the access
// above, any refusal on the way answered as such.
template <typename Body>
RouteAnswer approvedDeviceAnswer(pg::Connection& db, const RouteCall& call, Body&& body) {
  return answerRefusals([&] {
    RouteAnswer answer;
    answer.body = body(approvedDeviceAccess(db, call));
    return answer;
  });
}

// The refusal for a device the user registered that is not approved:
// 403 deviceRevoked or 428 deviceApprovalRequired; nothing when approved.
void refuseUnapprovedDevice(const Device& device);

}  // namespace carvelo::service
