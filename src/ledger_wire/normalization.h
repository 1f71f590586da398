#pragma once

#include "ledger_wire/identity_lookup.h"
#include "ledger_wire/ledger_effect.h"
#include "ledger_wire/write_unit.h"

#include <vector>

// Wire form to local form: what the local store writes for one accepted
// effect. The inverse, local form to wire form, is in wire_records.h.
namespace carvelo::wire {

// The write units of one validated effect, in write order: the record unit
// first (local id, calendar dates as midnight UTC ISO texts, references as
// local ids, the service's search keys and wire-only members left out),
// then the ledger-map units it implies: a sale's "saleCustomers" entry, an
// expense's "expenseLabels" entry ("<category> · <description>" under its
// position), a supplier party's "suppliers" record. Preferences give only
// "settings" units, a reminder only its "reminderStatuses" unit.
// Unknown references fail with remoteDependencyUnavailable; a reversal of
// an expense without a registered position with the FormatError "Reversal
// expense dependency is unavailable.".
std::vector<WriteUnit> normalizeEffect(const LedgerIdentityLookup& registry, const LedgerEffect& effect);

// The label an expense's category and description are kept under locally.
QString expenseLabel(const QString& category, const QString& description);

}  // namespace carvelo::wire
