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
inline constexpr const char* kPushOperationId = "operationId";
inline constexpr const char* kPushSeq = "seq";
inline constexpr std::array<const char*, 4> kPushOperationMembers = {kPushOperationId, kPushSeq, "type", "payload"};

// The body of a push of `operations` (a JSON array) by the device `deviceId`.
Json pushBody(const std::string& deviceId, const Json& operations);

// The answer is an object whose "results" hold one result per pushed operation, in the order pushed. A result
// holds these members, the operation's id and sequence number as pushed, "status" being "accepted" or
// "conflict" ...
inline constexpr const char* kPushResults = "results";
inline constexpr const char* kPushCursor = "cursor";
inline constexpr const char* kPushStatus = "status";
inline constexpr const char* kPushAccepted = "accepted";
inline constexpr const char* kPushConflict = "conflict";
inline constexpr const char* kPushConflictCode = "conflictCode";
inline constexpr std::array<const char*, 5> kPushResultMembers = {kPushOperationId, kPushSeq, kPushCursor, kPushStatus,
                                                                  kPushConflictCode};
// ... and, for a ledger commit, these as well.
inline constexpr const char* kPushEffects = "effects";
inline constexpr const char* kPushAcceptance = "acceptance";
inline constexpr const char* kPushReviewRequired = "reviewRequired";
inline constexpr std::array<const char*, 3> kPushCommitResultMembers = {kPushEffects, kPushAcceptance,
                                                                        kPushReviewRequired};

}  // namespace carvelo::wire
