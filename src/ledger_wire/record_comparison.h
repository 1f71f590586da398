#pragma once

#include "core/support/json.h"
#include "ledger_wire/write_unit.h"

#include <span>

// When a record from the service is the same as the one the replica holds.
namespace carvelo::wire {

// Deep equality where member order does not count: objects with the same
// number of members, each member of one equal in the other; lists item by
// item; any other values by value.
bool equalJson(const Json& a, const Json& b);

// An object copied with its "date", "manufacturedAt" and "expiresAt" texts
// replaced by the ISO text of midnight UTC of the calendar day they name
// (texts that do not parse stay); anything else unchanged. Stored local
// records carry times of day the wire form drops.
Json canonicalLocal(const Json& value);

// equalJson of the unit's value and a stored value, except that the
// "reference" of an opening balance or an adjustment movement is left out
// on both sides: the service writes its own.
bool equalCore(const WriteUnit& unit, const Json& stored);

// equalJson on the named members only, an absent member counting as null
// (an accepted result without "conflictCode" equals one with null); every
// other member, such as extras of the service's answer, is ignored.
bool equalOnMembers(const Json& a, const Json& b, std::span<const char* const> members);

}  // namespace carvelo::wire
