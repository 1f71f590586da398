#pragma once

#include "service/store/pg_connection.h"
#include "service/store/store_records.h"

#include <optional>
#include <string>

namespace carvelo::service {

// The columns each reader expects are the ones its SELECT lists name; an
// unknown status text is a pg::Error, never a default.
inline constexpr const char* kShopColumns = "id, name, status, timezone, journal_head, next_expense_index";
inline constexpr const char* kDeviceColumns = "shop_id, device_id, uid, display_name, status, last_seq";
inline constexpr const char* kMembershipColumns =
    "m.shop_id, s.name AS shop_name, s.status AS shop_status, m.uid, m.role, m.status, m.auth_epoch";

Shop shopFromRow(const pg::Result& result, int row);
Device deviceFromRow(const pg::Result& result, int row);
// Rows of member m joined with shop s.
Membership membershipFromRow(const pg::Result& result, int row);

// One row by its key, inside the caller's transaction.
std::optional<Shop> readShop(pg::Connection& c, const std::string& shopId);
// The same row, locked until the transaction ends: a shop's journal grows one transaction at a time.
std::optional<Shop> lockShop(pg::Connection& c, const std::string& shopId);
std::optional<Membership> readMembership(pg::Connection& c, const std::string& shopId, const std::string& uid);
std::optional<Device> readDevice(pg::Connection& c, const std::string& shopId, const std::string& deviceId);

}  // namespace carvelo::service
