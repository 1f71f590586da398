#pragma once

#include "core/support/json.h"

#include <string>

namespace carvelo::testing {

// A "ledger.commit.v2" payload of the command type with the slots and expected versions given, taken at the time
// and on the business day given.
inline Json ledgerPayload(const char* type, Json command, Json identities, Json expected,
                          const std::string& occurredAt = "2026-12-15T19:59:00.000Z",
                          const std::string& businessDate = "2026-12-16") {
  Json payload = Json::object();
  payload["contractVersion"] = 2;
  payload["commandType"] = type;
  payload["command"] = std::move(command);
  payload["identities"] = std::move(identities);
  payload["expectedVersions"] = std::move(expected);
  payload["occurredAt"] = occurredAt;
  payload["businessDate"] = businessDate;
  return payload;
}

}  // namespace carvelo::testing
