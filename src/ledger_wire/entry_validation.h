#pragma once

#include "core/support/json.h"
#include "ledger_wire/ledger_effect.h"

#include <vector>

// The validation of an accepted "ledger.commit.v2" journal entry before any
// of it is applied: the whole entry is checked against the fixed record
// schemas and cross-member rules, and a malformed entry is refused with one
// fixed sentence per rule, nothing repaired or guessed.
namespace carvelo::wire {

// An entry holds at most this many effects.
inline constexpr std::size_t kMaxEntryEffects = 100;

// Checks the entry (status, operation, acceptance and every effect) and
// answers its effects ordered by collection for applying (parties first,
// see applyOrder); effects of one collection keep their order. Every
// refusal is a FormatError with the rule's sentence, e.g. "Expected an
// accepted ledger.commit.v2 entry." or "Invalid canonical line total.".
std::vector<LedgerEffect> validatedEntryEffects(const Json& entry);

// Checks one effect object on its own (members, collection, version and
// the record's schema and rules); the same refusals as above.
LedgerEffect validatedEffect(const Json& effect);

}  // namespace carvelo::wire
