/*
 * Works out which records and ledger entries differ between two snapshots, by position for lists
 * and by key for maps. diffSnapshots compares each pair of lists, then each pair of ledger maps,
 * and collects the differences. If a comparison finds that positions can no longer be matched, the
 * partial result is thrown away and replaced by a diff naming everything in the newer snapshot,
 * marked as reshaped. Map comparison is built on list comparison, since a map exposes its entries
 * as a list.
 */
#include "core/codec/snapshot_diff.h"

namespace carvelo {
namespace {

// Positions of `after` that are new or differ from `before`; chunks both
// lists share are skipped whole. False when the list shrank.
template <typename T>
bool changedPositions(const PersistentList<T>& before, const PersistentList<T>& after,
                      SnapshotDiff::Positions& positions) {
  if (after.size() < before.size()) return false;
  after.forEachUnsharedPosition(before, [&](qsizetype p) {
    // Records in an unshared chunk are still compared by value, so one that was merely copied
    // along with a changed neighbour is not named.
    if (!(after.at(p) == before.at(p))) positions.push_back(p);
  });
  // Positions past the old end are new and need no comparison: growing from 5 records to 7 adds 5
  // and 6, after any changed earlier positions.
  for (qsizetype p = before.size(); p < after.size(); ++p) positions.push_back(p);
  return true;
}

// Returns false when the maps cannot be matched by position; keys may then be partly filled, and
// the caller must discard them.
bool changedKeys(const StringMap& before, const StringMap& after, std::vector<QString>& keys) {
  SnapshotDiff::Positions positions;
  if (!changedPositions(before.entries(), after.entries(), positions)) return false;
  for (const qsizetype p : positions) {
    // A key at another position means entries were removed or reordered.
    if (p < before.size() && before.entries().at(p).first != after.entries().at(p).first) return false;
    keys.push_back(after.entries().at(p).first);
  }
  return true;
}

// Gives 0 up to size - 1 in ascending order, and nothing for an empty list.
template <typename T>
SnapshotDiff::Positions allPositions(const PersistentList<T>& list) {
  SnapshotDiff::Positions positions(static_cast<std::size_t>(list.size()));
  for (qsizetype p = 0; p < list.size(); ++p) positions[static_cast<std::size_t>(p)] = p;
  return positions;
}

std::vector<QString> allKeys(const StringMap& map) {
  std::vector<QString> keys;
  keys.reserve(static_cast<std::size_t>(map.size()));
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

}  // namespace

// Leaves reshaped at false; diffSnapshots sets it when it uses this as a fallback. A list added to
// SnapshotDiff has to be added here too, since a member left out of the initializer is silently
// empty.
SnapshotDiff wholeSnapshotDiff(const DashboardSnapshot& s) {
  const BusinessLedger& l = s.ledger();
  return SnapshotDiff{
      .suppliers = allPositions(s.suppliers()),
      .medicines = allPositions(s.medicines()),
      .batches = allPositions(s.batches()),
      .sales = allPositions(s.sales()),
      .receipts = allPositions(s.receipts()),
      .purchases = allPositions(s.purchases()),
      .expenses = allPositions(s.expenses()),
      .saleLines = allPositions(s.saleLines()),
      .purchaseLines = allPositions(s.purchaseLines()),
      .stockMovements = allPositions(s.stockMovements()),
      .openingBalances = allPositions(s.openingBalances()),
      .parties = allPositions(l.parties()),
      .payments = allPositions(l.payments()),
      .returns = allPositions(l.returns()),
      .reversals = allPositions(l.reversals()),
      .saleCustomers = allKeys(l.saleCustomers()),
      .expenseLabels = allKeys(l.expenseLabels()),
      .settings = allKeys(l.settings()),
      .reminderStatuses = allKeys(l.reminderStatuses()),
      .commands = allKeys(l.commands()),
  };
}

bool SnapshotDiff::isEmpty() const {
  for (const Positions* list :
       {&suppliers, &medicines, &batches, &sales, &receipts, &purchases, &expenses, &saleLines, &purchaseLines,
        &stockMovements, &openingBalances, &parties, &payments, &returns, &reversals}) {
    if (!list->empty()) return false;
  }
  for (const std::vector<QString>* keys : {&saleCustomers, &expenseLabels, &settings, &reminderStatuses, &commands}) {
    if (!keys->empty()) return false;
  }
  // A reshaped diff counts as a change even if it names nothing, as when the only record of a
  // snapshot was removed.
  return !reshaped;
}

// Does not count reshaped, so a size of 0 does not prove that nothing changed; isEmpty answers
// that. Both go through the same members, and a new one belongs in each.
qsizetype SnapshotDiff::size() const {
  qsizetype named = 0;
  for (const Positions* list :
       {&suppliers, &medicines, &batches, &sales, &receipts, &purchases, &expenses, &saleLines, &purchaseLines,
        &stockMovements, &openingBalances, &parties, &payments, &returns, &reversals}) {
    named += static_cast<qsizetype>(list->size());
  }
  for (const std::vector<QString>* keys : {&saleCustomers, &expenseLabels, &settings, &reminderStatuses, &commands}) {
    named += static_cast<qsizetype>(keys->size());
  }
  return named;
}

SnapshotDiff diffSnapshots(const DashboardSnapshot& before, const DashboardSnapshot& after) {
  SnapshotDiff diff;
  const BusinessLedger& was = before.ledger();
  const BusinessLedger& now = after.ledger();
  // The chain stops at the first list or map that cannot be matched, leaving the later members of
  // diff unfilled.
  const bool ok = changedPositions(before.suppliers(), after.suppliers(), diff.suppliers) &&
                  changedPositions(before.medicines(), after.medicines(), diff.medicines) &&
                  changedPositions(before.batches(), after.batches(), diff.batches) &&
                  changedPositions(before.sales(), after.sales(), diff.sales) &&
                  changedPositions(before.receipts(), after.receipts(), diff.receipts) &&
                  changedPositions(before.purchases(), after.purchases(), diff.purchases) &&
                  changedPositions(before.expenses(), after.expenses(), diff.expenses) &&
                  changedPositions(before.saleLines(), after.saleLines(), diff.saleLines) &&
                  changedPositions(before.purchaseLines(), after.purchaseLines(), diff.purchaseLines) &&
                  changedPositions(before.stockMovements(), after.stockMovements(), diff.stockMovements) &&
                  changedPositions(before.openingBalances(), after.openingBalances(), diff.openingBalances) &&
                  changedPositions(was.parties(), now.parties(), diff.parties) &&
                  changedPositions(was.payments(), now.payments(), diff.payments) &&
                  changedPositions(was.returns(), now.returns(), diff.returns) &&
                  changedPositions(was.reversals(), now.reversals(), diff.reversals) &&
                  changedKeys(was.saleCustomers(), now.saleCustomers(), diff.saleCustomers) &&
                  changedKeys(was.expenseLabels(), now.expenseLabels(), diff.expenseLabels) &&
                  changedKeys(was.settings(), now.settings(), diff.settings) &&
                  changedKeys(was.reminderStatuses(), now.reminderStatuses(), diff.reminderStatuses) &&
                  changedKeys(was.commands(), now.commands(), diff.commands);
  if (!ok) {
    // Replaces the whole diff, including the lists that did compare well, so that every member
    // follows the same rule. The flag is set afterwards because the assignment would overwrite it.
    diff = wholeSnapshotDiff(after);
    diff.reshaped = true;
  }
  return diff;
}

}  // namespace carvelo
