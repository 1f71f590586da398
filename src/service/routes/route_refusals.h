/*
 * Holds the refusal codes that checks and routes pass to RouteRefusal together with a status; each
 * is letters only, as its constructor demands.
 */
#pragma once

namespace carvelo::service::route_code {

// The codes the shop routes refuse with; the device reads some of them by name.
inline constexpr const char* kInvalidRequest = "invalidRequest";
inline constexpr const char* kNotMember = "notMember";
inline constexpr const char* kMemberInactive = "memberInactive";
inline constexpr const char* kBusinessApprovalRequired = "businessApprovalRequired";
// Goes out with 428 and not 403, which sets a waiting device apart from a refused one.
inline constexpr const char* kDeviceApprovalRequired = "deviceApprovalRequired";
inline constexpr const char* kDeviceRevoked = "deviceRevoked";
// Goes out with 409 when registering and with 403 when the device is used.
inline constexpr const char* kDeviceOfAnotherUser = "deviceOfAnotherUser";
inline constexpr const char* kDeviceNotRegistered = "deviceNotRegistered";
inline constexpr const char* kDeviceNotFound = "deviceNotFound";
inline constexpr const char* kNoOfflineActions = "noOfflineActions";
inline constexpr const char* kRoleDenied = "roleDenied";
inline constexpr const char* kInvalidPin = "invalidPin";

}  // namespace carvelo::service::route_code
