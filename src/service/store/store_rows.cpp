/*
 * Reads rows of shops, devices and memberships into records. The read functions and lockShop run a
 * SELECT over the header's column lists and hand row 0 to the matching FromRow function, which
 * fetches values by column name; an empty result becomes nullopt. None of them opens a
 * transaction, so the caller holds one.
 */
#include "service/store/store_rows.h"

#include "service/store/pg_error.h"

namespace carvelo::service {
namespace {

// Status is deduced from the parser passed in. The error carries the column name and the text
// found, for example: Unknown status "closed".
template <typename Status>
Status statusAt(const pg::Result& result, int row, const char* column,
                std::optional<Status> (*parse)(std::string_view)) {
  const std::string text = result.text(row, column);
  const std::optional<Status> parsed = parse(text);
  if (!parsed) throw pg::Error("", "Unknown " + std::string(column) + " \"" + text + "\".");
  return *parsed;
}

}  // namespace

// The values fill Shop by position, so their order must be that of its fields. id, name and
// timezone are all strings, and a swap among them would still compile.
Shop shopFromRow(const pg::Result& result, int row) {
  return Shop{result.text(row, "id"),
              result.text(row, "name"),
              statusAt(result, row, "status", shopStatusFromText),
              result.text(row, "timezone"),
              result.integer(row, "journal_head"),
              result.integer(row, "next_expense_index")};
}

Device deviceFromRow(const pg::Result& result, int row) {
  return Device{result.text(row, "shop_id"),
                result.text(row, "device_id"),
                result.text(row, "uid"),
                result.text(row, "display_name"),
                statusAt(result, row, "status", deviceStatusFromText),
                result.integer(row, "last_seq")};
}

// The alias shop_status keeps the shop's status apart from the member's own status column; each
// has its own parser.
Membership membershipFromRow(const pg::Result& result, int row) {
  return Membership{result.text(row, "shop_id"),
                    result.text(row, "shop_name"),
                    statusAt(result, row, "shop_status", shopStatusFromText),
                    result.text(row, "uid"),
                    result.text(row, "role"),
                    statusAt(result, row, "status", memberStatusFromText),
                    result.integer(row, "auth_epoch")};
}

std::optional<Shop> readShop(pg::Connection& c, const std::string& shopId) {
  const pg::Result result = c.exec(std::string("SELECT ") + kShopColumns + " FROM shop WHERE id = $1", {shopId});
  if (result.empty()) return std::nullopt;
  return shopFromRow(result, 0);
}

// A second transaction calling this for the same shop waits until the first commits or rolls back.
// Plain reads such as readShop do not wait.
std::optional<Shop> lockShop(pg::Connection& c, const std::string& shopId) {
  const pg::Result result =
      c.exec(std::string("SELECT ") + kShopColumns + " FROM shop WHERE id = $1 FOR UPDATE", {shopId});
  if (result.empty()) return std::nullopt;
  return shopFromRow(result, 0);
}

// No status is filtered out, so an inactive member is returned too and callers must look at
// status.
std::optional<Membership> readMembership(pg::Connection& c, const std::string& shopId, const std::string& uid) {
  const pg::Result result = c.exec(std::string("SELECT ") + kMembershipColumns +
                                       " FROM member m JOIN shop s ON s.id = m.shop_id"
                                       " WHERE m.shop_id = $1 AND m.uid = $2",
                                   {shopId, uid});
  if (result.empty()) return std::nullopt;
  return membershipFromRow(result, 0);
}

std::optional<Device> readDevice(pg::Connection& c, const std::string& shopId, const std::string& deviceId) {
  const pg::Result result =
      c.exec(std::string("SELECT ") + kDeviceColumns + " FROM device WHERE shop_id = $1 AND device_id = $2",
             {shopId, deviceId});
  if (result.empty()) return std::nullopt;
  return deviceFromRow(result, 0);
}

}  // namespace carvelo::service
