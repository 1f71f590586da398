/*
 * Writes an effect as JSON, adding members one by one in the order they should appear.
 */
#include "ledger_wire/ledger_effect.h"

namespace carvelo::wire {

Json LedgerEffect::toJson() const {
  Json json = Json::object();
  json["collection"] = toStd(collection);
  json["recordId"] = toStd(recordId);
  json["version"] = version;
  json["record"] = record;
  return json;
}

}  // namespace carvelo::wire
