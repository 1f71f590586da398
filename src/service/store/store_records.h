#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo::service {

// What a store operation did. Each operation says which of these it answers.
enum class StoreOutcome {
  done,           // the change was written
  unchanged,      // it was already so; nothing was written
  notFound,       // the shop, member, user or device does not exist; nothing was written
  alreadyExists,  // the row to create exists; nothing was written
  conflict,       // another row stands in the way; nothing was written
};

enum class ShopStatus { pending, active };
enum class MemberStatus { active, inactive };
enum class DeviceStatus { pending, approved, revoked };

std::string_view toText(ShopStatus status);
std::string_view toText(MemberStatus status);
std::string_view toText(DeviceStatus status);
std::string_view toText(StoreOutcome outcome);
std::optional<ShopStatus> shopStatusFromText(std::string_view text);
std::optional<MemberStatus> memberStatusFromText(std::string_view text);
std::optional<DeviceStatus> deviceStatusFromText(std::string_view text);

// The roles a member may hold.
inline constexpr std::array<std::string_view, 5> kRoles = {"owner", "manager", "cashier", "inventoryOperator",
                                                           "viewer"};
bool isRole(std::string_view text);
// Device ids: ^[A-Za-z0-9_-]{1,80}$.
bool isResourceId(std::string_view text);
// Shop ids, bounded as every device bounds the businesses it lists: ^[A-Za-z0-9_-]{1,64}$.
bool isShopId(std::string_view text);
// User ids: ^[A-Za-z0-9_:@.-]{1,128}$.
bool isUid(std::string_view text);

// New shops keep the time zone every device of the system works in.
inline constexpr std::string_view kDefaultTimezone = "Asia/Kathmandu";

struct Shop {
  std::string id;
  std::string name;
  ShopStatus status = ShopStatus::pending;
  std::string timezone;
  std::int64_t journalHead = 0;
  std::int64_t nextExpenseIndex = 1;
};

// A user's place in a shop, with what the user sees of the shop.
struct Membership {
  std::string shopId;
  std::string shopName;
  ShopStatus shopStatus = ShopStatus::pending;
  std::string uid;
  std::string role;
  MemberStatus status = MemberStatus::active;
  std::int64_t authEpoch = 1;
};

struct Device {
  std::string shopId;
  std::string deviceId;
  std::string uid;
  std::string displayName;
  DeviceStatus status = DeviceStatus::pending;
  std::int64_t lastSeq = 0;
};

// An offline grant as it was handed out.
struct IssuedGrant {
  std::string grantId;
  std::string shopId;
  std::string deviceId;
  std::string uid;
  std::string role;
  std::int64_t authEpoch = 0;
  std::vector<std::string> actions;
  std::string kid;
  std::int64_t iat = 0;
  std::int64_t exp = 0;
};

}  // namespace carvelo::service
