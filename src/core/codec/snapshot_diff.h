#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QString>

#include <vector>

namespace carvelo {

// What one write changed between two snapshots of the same business. Lists
// only grow or have records replaced in place, so a change is known by its
// position: every position of `after` whose record is new (at or past the
// end of `before`) or differs from the record at that position before.
// Chunks that both snapshots share are skipped without reading them, so a
// diff costs what the write changed, not the history.
struct SnapshotDiff {
  // Positions in the `after` list, ascending.
  using Positions = std::vector<qsizetype>;

  Positions suppliers, medicines, batches, sales, receipts, purchases, expenses, saleLines, purchaseLines,
      stockMovements, openingBalances;
  Positions parties, payments, returns, reversals;
  // Keys of the ledger maps whose entry is new or has another value, in map order.
  std::vector<QString> saleCustomers, expenseLabels, settings, reminderStatuses, commands;

  // A list shrank or a map lost a key: positions no longer name the same
  // records, so the diff names every position and key of `after`, and
  // callers match records by identity instead of by position.
  bool reshaped = false;

  bool isEmpty() const;
  // Positions and keys named.
  qsizetype size() const;
};

SnapshotDiff diffSnapshots(const DashboardSnapshot& before, const DashboardSnapshot& after);

// Every record and map entry of the snapshot, as storing it from nothing
// changes them.
SnapshotDiff wholeSnapshotDiff(const DashboardSnapshot& snapshot);

}  // namespace carvelo
