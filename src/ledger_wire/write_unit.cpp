/*
 * Tells ledger-map text entries from records by the collection alone.
 */
#include "ledger_wire/write_unit.h"

#include "ledger_wire/collections.h"

namespace carvelo::wire {

bool WriteUnit::isLedgerMapEntry() const { return isLedgerMapKind(collection); }

}  // namespace carvelo::wire
