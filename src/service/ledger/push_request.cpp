/*
 * Turns a push request's body into a `PushRequest` or refuses it whole. `parsePushRequest` first
 * looks for NUL characters, then checks the members of the body and of each operation, and copies
 * out the ids, the sequence and the whole operation. What an operation's type and payload say is
 * not judged here.
 */
#include "service/ledger/push_request.h"

#include "core/support/json.h"
#include "core/support/json_members.h"
#include "ledger_wire/push_contract.h"
#include "service/routes/route_refusals.h"
#include "service/store/store_records.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace carvelo::service {
namespace {

// Half the range, so that adding 1 to an accepted sequence cannot overflow.
constexpr std::int64_t kLargestSeq = INT64_MAX / 2;

[[noreturn]] void refuse() { throw RouteRefusal(400, "invalidPush"); }

bool nameHoldsNul(const std::string& name) { return name.find('\0') != std::string::npos; }

bool nulOutsideOperationsOwn(const Json& operation) {
  // An element that is no object has no type or payload to spare, so the whole of it is searched.
  if (!operation.is_object()) return holdsNulCharacter(operation);
  for (const auto& [member, value] : operation.items()) {
    const bool operationsOwn = member == "type" || member == "payload";
    if (nameHoldsNul(member) || (!operationsOwn && holdsNulCharacter(value))) return true;
  }
  return false;
}

// A NUL anywhere but inside an operation's type and payload is the request's, refused as every route refuses it
// (400 invalidRequest): the device and operation ids among them. One inside them is that operation's alone, a
// conflict its decision journals; the reader let the push's body through for that.
void refuseNulOutsideOperations(const Json& body) {
  // Left to `hasExactly`, which has it refused as invalidPush.
  if (!body.is_object()) return;
  for (const auto& [name, value] : body.items()) {
    const bool held = name == "operations" && value.is_array()
                          ? std::any_of(value.begin(), value.end(), nulOutsideOperationsOwn)
                          : nameHoldsNul(name) || holdsNulCharacter(value);
    if (held) throw RouteRefusal(400, route_code::kInvalidRequest);
  }
}

bool hasExactly(const Json& object, std::span<const char* const> members) {
  // Equal size with every member present leaves no room for an extra one.
  if (!object.is_object() || object.size() != members.size()) return false;
  for (const char* member : members) {
    if (!object.contains(std::string(member))) return false;
  }
  return true;
}

// Reads with `at`, so `hasExactly` must have passed for the object first.
std::string idIn(const Json& object, const char* member) {
  const Json& value = object.at(member);
  if (!value.is_string() || !isResourceId(value.get_ref<const std::string&>())) refuse();
  return value.get<std::string>();
}

}  // namespace

PushRequest parsePushRequest(const RouteCall& call) {
  // Runs before the shape checks, so a body that fails both answers invalidRequest.
  if (call.body) refuseNulOutsideOperations(*call.body);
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
    // The operation is kept whole because a later replay is compared with all of it, not only with
    // its id and sequence.
    request.operations.push_back({idIn(operation, "operationId"), *number, operation});
  }
  return request;
}

}  // namespace carvelo::service
