#include "service/routes/request_checks.h"

#include "service/routes/route_refusals.h"
#include "service/store/store_records.h"

#include <algorithm>

namespace carvelo::service {
namespace {

[[noreturn]] void refuse() { throw RouteRefusal(400, route_code::kInvalidRequest); }

}  // namespace

void requireShopId(const RouteCall& call) {
  if (!isResourceId(call.shopId)) refuse();
}

void requireNothingSent(const RouteCall& call) {
  if (!call.query.empty() || call.body) refuse();
}

std::string deviceIdFromQuery(const RouteCall& call) {
  if (call.body || call.query.size() != 1) refuse();
  const auto found = call.query.find("deviceId");
  if (found == call.query.end() || !isResourceId(found->second)) refuse();
  return found->second;
}

const Json& bodyWithTexts(const RouteCall& call, std::initializer_list<std::string_view> members) {
  if (!call.query.empty() || !call.body || !call.body->is_object() || call.body->size() != members.size()) refuse();
  for (auto it = call.body->begin(); it != call.body->end(); ++it) {
    if (std::find(members.begin(), members.end(), it.key()) == members.end() || !it.value().is_string()) refuse();
  }
  return *call.body;
}

std::string resourceIdIn(const Json& body, const char* member) {
  const std::string& id = body.at(member).get_ref<const std::string&>();
  if (!isResourceId(id)) refuse();
  return id;
}

}  // namespace carvelo::service
