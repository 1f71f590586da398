#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "data/ledger_replica_registry.h"
#include "ledger_wire/ledger_effect.h"
#include "ledger_wire/write_unit.h"

#include <optional>
#include <vector>

// What the incoming apply and the own acceptance share: records of the
// hosted ledger in the replica's local form, read and written.
namespace carvelo {

class LocalDatabase;
class WrittenRows;

// Reserves the party identity of every walk-in customer the service named
// for a sale among the effects (its derived customer id).
void reserveDerivedCustomers(LedgerReplicaRegistry& registry, const std::vector<wire::LedgerEffect>& effects);

// The stored counterpart of a unit: the ledger-map value, or the stored
// record body in canonical local form; nothing when not stored.
std::optional<Json> storedUnit(LocalDatabase& database, const wire::WriteUnit& unit);

// Stores one unit: a ledger-map entry (a sale's customer must be no
// supplier), or a record at its stored position, else its registered one,
// else after the last; a record equal to the stored body writes nothing.
// What it writes is noted in `written`. LedgerReviewRequired "Sale customer
// identity belongs to a supplier." and "Party kind cannot change.".
void writeUnit(LocalDatabase& database, LedgerReplicaRegistry& registry, const wire::WriteUnit& unit,
               WrittenRows& written);

// One more than the highest ordinal of a record table, 0 for an empty one.
// Rows are stored in list order with rising ordinals (a full read checks
// it), so the last row stored holds the highest, found without reading the
// whole table.
std::int64_t nextStoredOrdinal(LocalDatabase& database, const QString& table);

// The reference day an entry is checked on: its operation's business date,
// else the replica's stored "referenceDate". FormatError "Missing journal
// business day/reference date." without either.
DateTime entryReferenceDay(LocalDatabase& database, const Json& entry);

}  // namespace carvelo
