/*
 * Compares JSON records by one recursive equality; the unit and member comparisons first reduce
 * both sides and then hand over to it. canonicalLocal is not applied by any of them, so a caller
 * that wants times of day ignored has to run it on the stored record first.
 */
#include "ledger_wire/record_comparison.h"

#include "core/records/calendar.h"
#include "ledger_wire/collections.h"

namespace carvelo::wire {

bool equalJson(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    // Names are unique within an object, so with equal sizes it is enough to look in one
    // direction.
    for (const auto& [name, value] : a.items()) {
      const auto other = b.find(name);
      if (other == b.end() || !equalJson(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equalJson(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

Json canonicalLocal(const Json& value) {
  if (!value.is_object()) return value;
  Json copy = value;
  for (const char* member : {"date", "manufacturedAt", "expiresAt"}) {
    const auto found = copy.find(member);
    if (found == copy.end() || !found->is_string()) continue;
    if (const auto parsed = DateTime::parseIso(fromStd(found->get<std::string>()))) {
      *found = toStd(inventoryDay(*parsed).toIsoString());
    }
  }
  return copy;
}

bool equalCore(const WriteUnit& unit, const Json& stored) {
  // A movement without a "kind" reads as null here and keeps its reference in the comparison.
  const bool ownReference =
      unit.collection == kOpeningBalances || (unit.collection == kStockMovements && unit.value.is_object() &&
                                              unit.value.value("kind", Json()) == "adjustment");
  if (!ownReference || !unit.value.is_object() || !stored.is_object()) return equalJson(unit.value, stored);
  Json mine = unit.value;
  Json theirs = stored;
  mine.erase("reference");
  theirs.erase("reference");
  return equalJson(mine, theirs);
}

bool equalOnMembers(const Json& a, const Json& b, std::span<const char* const> members) {
  const auto member = [](const Json& object, const char* name) {
    // Anything but an object reads as null under each name, so null equals an object lacking these
    // members.
    return object.is_object() ? object.value(name, Json()) : Json();
  };
  for (const char* name : members) {
    if (!equalJson(member(a, name), member(b, name))) return false;
  }
  return true;
}

}  // namespace carvelo::wire
