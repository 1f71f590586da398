#pragma once

#include "core/support/json.h"
#include "service/routes/route_call.h"

#include <cstdint>
#include <string>
#include <vector>

namespace carvelo::service {

// One operation of a push as the device sent it.
struct PushedOperation {
  std::string operationId;
  std::int64_t seq = 0;
  Json operation;  // {operationId, seq, type, payload}, kept whole for the journal and for replays
};

struct PushRequest {
  std::string deviceId;
  std::vector<PushedOperation> operations;
};

// The push body as ledger_wire/push_contract.h has it: exactly deviceId (an id) and operations, 1 to
// wire::kMaxPushOperations objects of exactly operationId (an id), seq (an integer from 1), type (a text) and
// payload (an object). Anything else is the 400 invalidPush refusal, but a NUL character outside an operation's
// type and payload, which is 400 invalidRequest as on every route; what the type and payload say (a NUL among it
// too) is decided per operation later.
PushRequest parsePushRequest(const RouteCall& call);

}  // namespace carvelo::service
