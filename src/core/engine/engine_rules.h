#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/records.h"
#include "core/support/validation_exceptions.h"
#include "core/support/wide_int.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace carvelo::engine {

// Rules shared by the trade engines and the ledger repository. Every refusal
// is a BusinessValidationException with exactly one entry.

inline constexpr std::int64_t kMaxQuantity = 1000000;
inline constexpr std::int64_t kMaxUnitPriceMinor = 100000000;
inline constexpr std::int64_t kMaxTotalMinor = 9000000000000000;

// The medicine with the id, found through the snapshot's index; null when
// the snapshot has none.
const Medicine* findMedicine(const DashboardSnapshot& snapshot, const QString& id);

// A new batch of `medicine` as entered: it takes the medicine's id, name and
// stock threshold, and its dates as inventory days.
MedicineBatch newBatch(const Medicine& medicine, MedicineBatch entered);

// Refuses with `field` -> `message` for `cause` unless the condition holds.
void check(bool condition, const QString& field, const QString& message,
           RefusalCause cause = RefusalCause::commandValues);

// "business-<kind>:" and the padded URL-safe Base64 of the key's UTF-8 bytes.
// The key must be nonblank, without outer white space and at most 100
// characters long.
QString commandId(const QString& kind, const QString& key);

// The whitespace-normalized text, 1 to `maximum` characters long; this is
// what records store.
QString text(const QString& value, const QString& field, qsizetype maximum);

// The comparison key of invoice references and batch numbers.
QString key(const QString& value);

// True when key(value) equals `valueKey`. Stored texts are normally already
// normalized ASCII, so this avoids building a key for each of them.
bool hasKey(const QString& value, const QString& valueKey);

// The exact sum as a 64-bit total; refused above the invoice limit.
std::int64_t total(Int128 sum);

// The confirmed stock movement of a line: negative for a sale.
StockMovement movement(const TransactionLine& line, MovementKind kind);

// The ids one command generates for its lines and movements. They must be
// new to the snapshot and distinct.
class NewIds {
 public:
  // Refuses an id repeated among the new lines or among the new movements.
  NewIds(const QStringList& lineIds, const QStringList& movementIds);
  template <typename Line>
  NewIds(const QList<Line>& lines, const QList<StockMovement>& movements) : NewIds(idsOf(lines), idsOf(movements)) {}

  // Refuses when an existing sale or purchase line already has one of the
  // new line ids, or an existing movement one of the new movement ids.
  void checkAbsentFrom(const DashboardSnapshot& snapshot) const;

 private:
  template <typename T>
  static QStringList idsOf(const QList<T>& records) {
    QStringList ids;
    ids.reserve(records.size());
    for (const T& record : records) ids << record.id;
    return ids;
  }

  QStringList lines_;
  QStringList movements_;
};

// Generated line and movement ids must be new to the snapshot and distinct.
void checkNewIds(const DashboardSnapshot& snapshot, const QStringList& newLineIds, const QStringList& newMovementIds);

// Stock each batch id should hold by its history: opening balances plus
// confirmed movements. It starts from the snapshot's memoised sums, so an
// engine adds only its own new movements for the check after the write.
class StockHistory {
 public:
  explicit StockHistory(const DashboardSnapshot& snapshot);

  // Adds the confirmed ones among the movements (a QList or a PersistentList).
  template <typename Movements>
  void add(const Movements& movements) {
    for (const StockMovement& movement : movements) {
      if (movement.status == ConfirmationStatus::confirmed) sums_.slot(movement.batchId) += movement.quantity;
    }
  }
  void add(std::initializer_list<StockMovement> movements) { add<std::initializer_list<StockMovement>>(movements); }
  Int128 of(const QString& batchId) const { return sums_.value(batchId, 0); }

 private:
  SnapshotIndex::StockSums sums_;  // shares the snapshot's sums until added to
};

// The stock reconciliation every write runs before and after it: unique batch
// ids, each batch's quantity in range and equal to its history, a known
// medicine for each batch, and the aggregate stock and value limits. Its
// outcome is kept with the snapshot, so a snapshot is checked only once.
void validateInventory(const DashboardSnapshot& snapshot);
// An engine's result, once validateInventory passed on it.
SnapshotPtr withInventoryChecked(SnapshotPtr next);

// The same check over a batch list whose history is already summed.
void validateInventory(const PersistentList<MedicineBatch>& batches, const PersistentList<Medicine>& medicines,
                       const StockHistory& history);

}  // namespace carvelo::engine
