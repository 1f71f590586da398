/*
 * Sets up the state the routes share and lists a user's businesses, a route that works from the
 * uid alone and takes no shop id, query or body.
 */
#include "service/routes/shop_routes.h"

#include "service/routes/request_checks.h"
#include "service/store/shop_store.h"

namespace carvelo::service {

// The lease is computed from settings_, as the parameter has been moved from by then; settings_
// must therefore stay declared before leaseSeconds_. ledger is kept as a bare pointer and must
// outlive the routes.
ShopRoutes::ShopRoutes(GrantKey grantKey, Settings settings, UnixClock clock, const LedgerAuthority* ledger)
    : grantKey_(std::move(grantKey)),
      settings_(std::move(settings)),
      leaseSeconds_(grantLeaseSeconds(settings_.grantPolicy)),
      clock_(std::move(clock)),
      ledger_(ledger) {}

RouteAnswer ShopRoutes::businesses(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireNothingSent(call);
    Json list = Json::array();
    for (const Membership& membership : ShopStore(db).memberships(call.uid)) {
      if (membership.status != MemberStatus::active) continue;
      Json business = Json::object();
      business["shopId"] = membership.shopId;
      business["role"] = membership.role;
      // Any shop status other than active reads as pendingApproval, so a waiting shop is listed
      // although requireActiveMember refuses its use.
      business["status"] = membership.shopStatus == ShopStatus::active ? "active" : "pendingApproval";
      business["businessName"] = membership.shopName;
      list.push_back(std::move(business));
    }
    RouteAnswer answer;
    answer.body["businesses"] = std::move(list);
    return answer;
  });
}

}  // namespace carvelo::service
