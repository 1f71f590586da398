#pragma once

#include "service/store/pg_connection.h"
#include "service/store/store_records.h"

#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// Shops and their members. Each operation is one transaction: it writes
// all of its change or nothing. Every authEpoch change is +1, on each role
// change, deactivation and reactivation, so a device's evidence always
// shows that its member changed. Throws pg::Error when the store fails.
class ShopStore {
 public:
  explicit ShopStore(pg::Connection& connection) : connection_(connection) {}

  // A new pending shop: done or alreadyExists (the existing shop is kept as it is).
  StoreOutcome createShop(const std::string& shopId, const std::string& name,
                          std::string_view timezone = kDefaultTimezone);
  // Makes a pending shop active: done, unchanged or notFound.
  StoreOutcome approveShop(const std::string& shopId);
  std::optional<Shop> shop(const std::string& shopId);

  // A new active member with the role: done, alreadyExists (an active
  // member, unchanged) or notFound (no shop). An inactive member comes back
  // active with the role (done).
  StoreOutcome addMember(const std::string& shopId, const std::string& uid, const std::string& role);
  // done, unchanged (the member has that role) or notFound.
  StoreOutcome setRole(const std::string& shopId, const std::string& uid, const std::string& role);
  // done, unchanged (already inactive) or notFound.
  StoreOutcome deactivateMember(const std::string& shopId, const std::string& uid);

  std::optional<Membership> membership(const std::string& shopId, const std::string& uid);
  // All of a user's memberships, active or not, in shop id order.
  std::vector<Membership> memberships(const std::string& uid);

 private:
  pg::Connection& connection_;
};

}  // namespace carvelo::service
