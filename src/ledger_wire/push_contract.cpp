/*
 * Puts the device id and operations into one object, leaving the bounds unchecked.
 */
#include "ledger_wire/push_contract.h"

namespace carvelo::wire {

Json pushBody(const std::string& deviceId, const Json& operations) {
  Json body = Json::object();
  body["deviceId"] = deviceId;
  body["operations"] = operations;
  return body;
}

}  // namespace carvelo::wire
