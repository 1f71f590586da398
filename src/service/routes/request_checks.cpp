/*
 * Checks the form of a call and hands the checked values back to the route. Failed checks end in
 * refuse(), so the device gets the same 400 code whichever one failed. The readers of a query and
 * of a body exclude each other: deviceIdFromQuery refuses a body, and bodyWithTexts refuses any
 * query.
 */
#include "service/routes/request_checks.h"

#include "service/routes/route_refusals.h"
#include "service/store/store_records.h"

#include <algorithm>

namespace carvelo::service {
namespace {

// Being noreturn, it lets the code after a check rely on what was checked.
[[noreturn]] void refuse() { throw RouteRefusal(400, route_code::kInvalidRequest); }

}  // namespace

void requireShopId(const RouteCall& call) {
  if (!isShopId(call.shopId)) refuse();
}

void requireNothingSent(const RouteCall& call) {
  if (!call.query.empty() || call.body) refuse();
}

std::string deviceIdFromQuery(const RouteCall& call, std::initializer_list<std::string_view> alsoAllowed) {
  if (call.body) refuse();
  for (const auto& [name, value] : call.query) {
    // Only the names are checked here. Whether an allowed parameter is present and well formed is
    // left to queryNumber.
    if (name != "deviceId" && std::find(alsoAllowed.begin(), alsoAllowed.end(), name) == alsoAllowed.end()) refuse();
  }
  const auto found = call.query.find("deviceId");
  if (found == call.query.end() || !isResourceId(found->second)) refuse();
  return found->second;
}

std::optional<std::int64_t> queryNumber(const RouteCall& call, const std::string& name, std::int64_t min,
                                        std::int64_t max) {
  const auto found = call.query.find(name);
  // Only a missing parameter gives nothing; one sent with an empty value is refused below.
  if (found == call.query.end()) return std::nullopt;
  const std::string& text = found->second;
  // Plain digits only: no sign, no spaces, and few enough never to overflow.
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    refuse();
  }
  // Leading zeros are accepted: "007" reads as 7.
  const std::int64_t number = std::stoll(text);
  if (number < min || number > max) refuse();
  return number;
}

std::int64_t requiredQueryNumber(const RouteCall& call, const std::string& name, std::int64_t min, std::int64_t max) {
  const std::optional<std::int64_t> number = queryNumber(call, name, min, max);
  if (!number) refuse();
  return *number;
}

const Json& bodyWithTexts(const RouteCall& call, std::initializer_list<std::string_view> members) {
  // Object keys are unique, so the right count together with only known names, checked below,
  // means that every member is there. The names in members must therefore not repeat.
  if (!call.query.empty() || !call.body || !call.body->is_object() || call.body->size() != members.size()) refuse();
  for (auto it = call.body->begin(); it != call.body->end(); ++it) {
    if (std::find(members.begin(), members.end(), it.key()) == members.end() || !it.value().is_string()) refuse();
  }
  // A reference into call, which must outlive it.
  return *call.body;
}

std::string resourceIdIn(const Json& body, const char* member) {
  // member must be one that bodyWithTexts has checked: otherwise at or get_ref throws an exception
  // of the JSON library, which answerRefusals does not catch.
  const std::string& id = body.at(member).get_ref<const std::string&>();
  if (!isResourceId(id)) refuse();
  return id;
}

}  // namespace carvelo::service
