#include "service/ledger/push_request.h"

#include "core/support/json_members.h"
#include "ledger_wire/push_contract.h"
#include "service/store/store_records.h"

#include <cstdint>
#include <span>
#include <string>

namespace carvelo::service {
namespace {

constexpr std::int64_t kLargestSeq = INT64_MAX / 2;

[[noreturn]] void refuse() { throw RouteRefusal(400, "invalidPush"); }

bool hasExactly(const Json& object, std::span<const char* const> members) {
  if (!object.is_object() || object.size() != members.size()) return false;
  for (const char* member : members) {
    if (!object.contains(std::string(member))) return false;
  }
  return true;
}

std::string idIn(const Json& object, const char* member) {
  const Json& value = object.at(member);
  if (!value.is_string() || !isResourceId(value.get_ref<const std::string&>())) refuse();
  return value.get<std::string>();
}

}  // namespace

PushRequest parsePushRequest(const RouteCall& call) {
  if (!call.query.empty() || !call.body || !hasExactly(*call.body, wire::kPushBodyMembers)) refuse();
  const Json& body = *call.body;
  PushRequest request;
  request.deviceId = idIn(body, "deviceId");
  const Json& operations = body.at("operations");
  if (!operations.is_array() || operations.empty() || operations.size() > wire::kMaxPushOperations) refuse();
  for (const Json& operation : operations) {
    if (!hasExactly(operation, wire::kPushOperationMembers)) refuse();
    const Json& seq = operation.at("seq");
    const std::optional<std::int64_t> number = int64Of(seq);
    if (!number || *number < 1 || *number > kLargestSeq) refuse();
    if (!operation.at("type").is_string() || !operation.at("payload").is_object()) refuse();
    request.operations.push_back({idIn(operation, "operationId"), *number, operation});
  }
  return request;
}

}  // namespace carvelo::service
