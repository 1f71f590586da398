#pragma once

#include "core/codec/snapshot_diff.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"
#include "core/support/write_work.h"

#include <QString>

#include <array>
#include <vector>

// The record lists and ledger maps of a snapshot as they are stored and journalled, and the record effects of a
// write: what the workspace stores and journals, and what the service answers for the same command.
namespace carvelo {

// One record list as the tables store it: its rows' JSON, and the positions
// of a diff that belong to it.
struct StoredList {
  using IdIndex = const SnapshotIndex::Ids& (SnapshotIndex::*)() const;

  const char* name;
  const char* table;
  qsizetype (*size)(const DashboardSnapshot&);
  Json (*jsonAt)(const DashboardSnapshot&, qsizetype);
  SnapshotDiff::Positions SnapshotDiff::*changed;
  // The snapshot's index of the records' ids; null for records known by position.
  IdIndex ids = nullptr;

  Json json(const DashboardSnapshot& s, qsizetype p) const {
    ++writeWork().serialised;
    return jsonAt(s, p);
  }
};

// The fifteen record lists, in storage order (suppliers, medicines, ... then parties, payments, returns,
// reversals).
const std::array<StoredList, 15>& storedLists();

// One ledger map as the diff names its changed keys.
struct ChangedMap {
  const char* name;
  std::vector<QString> SnapshotDiff::*keys;
  const StringMap& (BusinessLedger::*map)() const;
};

// The five ledger maps, in the order they are stored.
const std::array<ChangedMap, 5>& changedMaps();

// The record's "id", else "<table>:<position>". ArgumentError "Unknown record collection." for a name that is
// no record list.
QString storedRecordId(const QString& collection, const Json& record, qsizetype position);

// The record effects from `before` to `after`: {"collection", "recordId", "record"} for each created or changed
// record and {"collection", "recordId", "value"} for each new or changed ledger map entry, in storage order.
// Removals give no effect.
Json changedRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after);
// The same, reading only the records the diff names.
Json changedRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after, const SnapshotDiff& diff);

}  // namespace carvelo
