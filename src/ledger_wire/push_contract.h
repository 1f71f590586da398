#pragma once

#include "core/support/json.h"

#include <array>
#include <cstddef>
#include <string>

// The push as the device sends it and the service reads it, and its answer. The device's transport, its staging
// of the next push and the service's reading of one all take their bounds from here.
namespace carvelo::wire {

// At most this many operations, and at least one, go in one push.
inline constexpr std::size_t kMaxPushOperations = 25;
// The largest push body, as UTF-8 JSON text.
inline constexpr std::size_t kMaxPushBodyBytes = 1'048'576;

// The body holds exactly these members: the device's id and the list of operations.
inline constexpr std::array<const char*, 2> kPushBodyMembers = {"deviceId", "operations"};
// Each operation holds exactly these: an id, the device's sequence number, a type and an object payload.
inline constexpr std::array<const char*, 4> kPushOperationMembers = {"operationId", "seq", "type", "payload"};

// The body of a push of `operations` (a JSON array) by the device `deviceId`.
Json pushBody(const std::string& deviceId, const Json& operations);

// The answer is an object whose "results" hold one result per pushed operation, in the order pushed. A result
// holds these members, "status" being "accepted" or "conflict" ...
inline constexpr const char* kPushResults = "results";
inline constexpr std::array<const char*, 5> kPushResultMembers = {"operationId", "seq", "cursor", "status",
                                                                  "conflictCode"};
// ... and, for a ledger commit, these as well.
inline constexpr std::array<const char*, 3> kPushCommitResultMembers = {"effects", "acceptance", "reviewRequired"};

}  // namespace carvelo::wire
