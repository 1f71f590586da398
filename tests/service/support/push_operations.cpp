/*
 * Builds the JSON bodies that tests push to the service, from the inside out. A command becomes a
 * ledger payload, wireOperation wraps that with its id and sequence number, and pushBody gathers
 * the operations of one device. The values are passed through unchecked, so a test can also build
 * a body the service should refuse.
 */
#include "service/support/push_operations.h"

#include "ledger_wire/reference_key.h"

#include <cstdio>

namespace carvelo::testing {

std::string referenceKeyOf(const char* collection, const std::string& globalId) {
  return toStd(wire::referenceKey(QString::fromLatin1(collection), fromStd(globalId)));
}

Json ledgerPayload(const char* type, Json command, Json identities, Json expected, const std::string& businessDate,
                   const std::string& occurredAt) {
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

Json expensePayload(std::int64_t number, const std::string& businessDate) {
  char id[40];
  // The number fills the last twelve digits in hexadecimal, while the key and description use
  // decimal: 26 gives an id ending in 00000000001a, the key "expense-26" and the amount 126. The
  // id takes 36 characters and its terminator, which fits the buffer.
  std::snprintf(id, sizeof id, "e1000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(number));
  const std::string n = std::to_string(number);
  // The same id fills the slot and the reference key, so the two must change together. 04:00 UTC
  // is 09:45 in Kathmandu, on the same business date.
  return ledgerPayload("expense.record",
                       {{"key", "expense-" + n},
                        {"category", "Supplies"},
                        {"description", "Receipt " + n},
                        {"amountMinor", 100 + number},
                        {"date", businessDate}},
                       {{"expense", id}}, {{referenceKeyOf("expenses", id), 0}}, businessDate,
                       businessDate + "T04:00:00.000Z");
}

Json wireOperation(const std::string& operationId, std::int64_t seq, Json payload) {
  Json operation = Json::object();
  operation["operationId"] = operationId;
  operation["seq"] = seq;
  operation["type"] = "ledger.commit.v2";
  operation["payload"] = std::move(payload);
  return operation;
}

Json pushBody(const std::string& deviceId, std::vector<Json> operations) {
  Json body = Json::object();
  body["deviceId"] = deviceId;
  body["operations"] = Json::array();
  for (Json& operation : operations) body["operations"].push_back(std::move(operation));
  return body;
}

}  // namespace carvelo::testing
