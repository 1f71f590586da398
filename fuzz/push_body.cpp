#include "fuzz_target.h"

#include "core/support/errors.h"
#include "core/support/json.h"
#include "ledger_wire/command_envelope.h"
#include "ledger_wire/intent_payload.h"
#include "ledger_wire/ledger_day.h"
#include "service/ledger/push_request.h"
#include "service/routes/route_call.h"

#include <string>

// A device's push body as the service reads it before any database work: the body, each operation's
// envelope and payload, and the command it carries. Only the refusals of those readers may come out.
CARVELO_FUZZ_TARGET(push_body) {
  using namespace carvelo;
  service::RouteCall call;
  try {
    call.body = parseJson(std::string(reinterpret_cast<const char*>(data), size), RepeatedMembers::refused);
  } catch (const FormatError&) {
    return 0;
  }
  service::PushRequest request;
  try {
    request = service::parsePushRequest(call);
  } catch (const service::RouteRefusal&) {
    return 0;
  }
  for (const service::PushedOperation& pushed : request.operations) {
    const Json& payload = pushed.operation.at("payload");
    if (!wire::isLedgerCommitPayload(payload)) continue;
    try {
      wire::ledgerDay(payload.at("businessDate"));
    } catch (const FormatError&) {
    }
    wire::ledgerUtcTimestamp(fromStd(payload.at("occurredAt").get<std::string>()));
    // The service decides on the local command without a guard: it reads any payload that passed above.
    const QString type = fromStd(payload.at("commandType").get<std::string>());
    if (!wire::localCommandOf(type, payload.at("command"))) continue;
    try {
      wire::localCommandJson(type, payload.at("command"));
    } catch (const CarveloError&) {
    }
  }
  return 0;
}
