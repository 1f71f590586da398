#pragma once

#include "core/models/dashboard_snapshot.h"
#include "core/models/enums.h"
#include "core/models/records.h"
#include "core/models/wide_int.h"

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

// Refuses with `field` -> `message` unless the condition holds.
void check(bool condition, const QString& field, const QString& message);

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
  NewIds(const QList<Line>& lines, const QList<StockMovement>& movements)
      : NewIds(idsOf(lines), idsOf(movements)) {}

  // Refuses when an existing record already has one of the new ids.
  template <typename Line>
  void checkLines(const PersistentList<Line>& existing) const {
    checkAbsent(existing, lines_);
  }
  void checkMovements(const PersistentList<StockMovement>& existing) const {
    checkAbsent(existing, movements_);
  }

  // The existing records followed by the added ones, refused like the
  // checks above. The existing records are shared, not copied.
  template <typename Line>
  PersistentList<Line> appendLines(const PersistentList<Line>& existing,
                                   const QList<Line>& added) const {
    return appendChecked(existing, added, lines_);
  }
  PersistentList<StockMovement> appendMovements(const PersistentList<StockMovement>& existing,
                                                const QList<StockMovement>& added) const {
    return appendChecked(existing, added, movements_);
  }

 private:
  template <typename T>
  static QStringList idsOf(const QList<T>& records) {
    QStringList ids;
    ids.reserve(records.size());
    for (const T& record : records) ids << record.id;
    return ids;
  }

  // Ids of another length are ruled out without reading their text. The
  // rest are compared with the long start the generated ids share, from its
  // middle: ids of one kind of record agree on their first and last
  // characters, and differ in the command key between them.
  bool isTaken(const QString& id, const QSet<QString>& ids) const {
    if (std::find(lengths_.cbegin(), lengths_.cend(), id.size()) == lengths_.cend()) return false;
    const qsizetype middle = prefix_.size() / 2;
    return std::equal(prefix_.cbegin() + middle, prefix_.cend(), id.cbegin() + middle) &&
           std::equal(prefix_.cbegin(), prefix_.cbegin() + middle, id.cbegin()) &&
           ids.contains(id);
  }

  template <typename T>
  void checkAbsent(const PersistentList<T>& existing, const QSet<QString>& ids) const {
    if (ids.isEmpty()) return;
    for (const T& record : existing) {
      if (isTaken(record.id, ids)) refuseCollision();
    }
  }

  template <typename T>
  PersistentList<T> appendChecked(const PersistentList<T>& existing, const QList<T>& added,
                                  const QSet<QString>& ids) const {
    checkAbsent(existing, ids);
    PersistentList<T> result = existing;
    result.append(added);
    return result;
  }

  [[noreturn]] static void refuseCollision();

  QString prefix_;
  std::vector<qsizetype> lengths_;  // the distinct lengths of the generated ids
  QSet<QString> lines_;
  QSet<QString> movements_;
};

// Generated line and movement ids must be new to the snapshot and distinct.
void checkNewIds(const DashboardSnapshot& snapshot, const QStringList& newLineIds,
                 const QStringList& newMovementIds);

// Stock each batch id should hold by its history: opening balances plus
// confirmed movements. Building it is the one pass over all movements, so an
// engine builds it once and adds its own new movements to it for the check
// after the write.
class StockHistory {
 public:
  explicit StockHistory(const DashboardSnapshot& snapshot);

  // Adds the confirmed ones among the movements (a QList or a PersistentList).
  template <typename Movements>
  void add(const Movements& movements) {
    for (const StockMovement& movement : movements) {
      if (movement.status == ConfirmationStatus::confirmed)
        addTo(movement.batchId, movement.quantity);
    }
  }
  void add(std::initializer_list<StockMovement> movements) {
    add<std::initializer_list<StockMovement>>(movements);
  }
  Int128 of(const QString& batchId) const;

 private:
  void addTo(const QString& batchId, std::int64_t quantity);

  QHash<QString, qsizetype> slots_;  // batch id -> position in sums_
  QList<Int128> sums_;
};

// The stock reconciliation every write runs before and after it: unique batch
// ids, each batch's quantity in range and equal to its history, a known
// medicine for each batch, and the aggregate stock and value limits.
void validateInventory(const DashboardSnapshot& snapshot);

// The same check over a batch list whose history is already summed.
void validateInventory(const PersistentList<MedicineBatch>& batches,
                       const PersistentList<Medicine>& medicines, const StockHistory& history);

}  // namespace carvelo::engine
