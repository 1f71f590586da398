#pragma once

#include "core/support/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace carvelo::testing {

// The reference key of a record, as expected versions name it.
std::string referenceKeyOf(const char* collection, const std::string& globalId);

// A "ledger.commit.v2" payload of the command type with its slots and expected versions.
Json ledgerPayload(const char* type, Json command, Json identities, Json expected,
                   const std::string& businessDate = "2026-12-16",
                   const std::string& occurredAt = "2026-12-15T19:59:00.000Z");

// A new expense of the business date; `number` makes its slot id and key, so each number records another one.
Json expensePayload(std::int64_t number, const std::string& businessDate);

Json wireOperation(const std::string& operationId, std::int64_t seq, Json payload);
Json pushBody(const std::string& deviceId, std::vector<Json> operations);

}  // namespace carvelo::testing
