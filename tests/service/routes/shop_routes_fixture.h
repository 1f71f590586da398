#pragma once

#include "service/routes/shop_routes.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::testing {

// The shop routes over the test database: an approved shop and a pending
// one, a clock the test sets, and helpers that make members and devices.
class ShopRoutesTest : public DatabaseTest {
 protected:
  static constexpr std::int64_t kNow = 1765000000;
  static constexpr const char* kProject = "carvelo-prod";

  void SetUp() override;

  // A new user who is an active member of the shop with the role.
  std::string member(const std::string& role, const std::string& shopId);
  std::string member(const std::string& role) { return member(role, shop_); }
  // A new device of the user in the shop, approved unless told otherwise.
  std::string device(const std::string& uid, const std::string& shopId, bool approve = true);
  std::string device(const std::string& uid) { return device(uid, shop_); }

  service::RouteCall call(const std::string& uid, const std::string& shopId,
                          std::map<std::string, std::string> query = {}, std::optional<Json> body = std::nullopt) const;
  // The shop's rows in every table, for the "writes nothing" cases.
  std::string rows() { return rows(shop_); }
  std::string rows(const std::string& shopId);

  // The refusals every route of one device shares, over new members and devices.
  struct AccessCase {
    const char* what;
    std::string uid;
    std::string shopId;
    std::string deviceId;
    int status;
    std::string code;
  };
  std::vector<AccessCase> accessRefusals();

  service::ShopRoutes makeRoutes(service::OfflineGrantPolicy policy = {});

  std::string shop_;         // approved
  std::string pendingShop_;  // waiting for approval
  std::int64_t now_ = kNow;
  service::ShopRoutes routes_ = makeRoutes();
};

// The refusal body {"detail":{"code":code}} with its status.
void expectRefusal(const service::RouteAnswer& answer, int status, const std::string& code);

// The member names of an object, in order.
std::vector<std::string> memberNames(const Json& object);

}  // namespace carvelo::testing
