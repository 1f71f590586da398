/*
 * Turns the shared write rules into code: refusals, text and key normalization, id collision
 * checks and the stock reconciliation. Both validateInventory overloads end in the one reconcile
 * template and differ in how they look up a batch's history and medicine: the snapshot overload
 * uses the snapshot's index, the list overload a StockHistory and a medicine map of its own.
 * NewIds first compares the new ids with each other, then with a snapshot's ids. Failed rules are
 * thrown, so a caller that gets a result back can go on with it.
 */
#include "core/engine/engine_rules.h"

#include "core/records/business_ledger.h"
#include "core/records/calendar.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"

#include <algorithm>

namespace carvelo::engine {
namespace {

const QString kIdempotencyKey = QStringLiteral("idempotencyKey");
const QString kInventory = QStringLiteral("inventory");

// The range 0x09 to 0x0d runs from tab to carriage return and includes line feed.
bool isAsciiSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0d); }

// ASCII capitals lie 32 below their small letters, so 'A' (65) becomes 'a' (97); other characters
// pass through unchanged.
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Plain ASCII without outer blanks, runs of blanks or other white space is
// its own normalized text, and its key is simply its ASCII lower case.
bool isPlainAscii(const QString& value) {
  const qsizetype size = value.size();
  // Besides settling empty text, this keeps data[0] and data[size - 1] below within bounds.
  if (size == 0) return true;
  const char16_t* data = reinterpret_cast<const char16_t*>(value.constData());
  if (data[0] == u' ' || data[size - 1] == u' ') return false;
  char16_t previous = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = data[i];
    // A tab or line break disqualifies the text even on its own, a space only right after another
    // one: "a b" passes, while the same text with two blanks fails.
    if (c >= 0x80 || (c != u' ' && isAsciiSpace(c)) || (c == u' ' && previous == u' ')) return false;
    previous = c;
  }
  return true;
}

// Hands back its own argument, so the NewIds constructor can check the ids inside its initializer
// list. The reference is valid only as long as that argument.
const QStringList& distinctIds(const QStringList& ids) {
  QSet<QString> set;
  set.reserve(ids.size());
  for (const QString& id : ids) {
    check(!set.contains(id), kIdempotencyKey, QStringLiteral("Generated ID collision."));
    set.insert(id);
  }
  return ids;
}

// Stock each batch should hold, unique batch ids, known medicines and the
// aggregate limits. `historyAt(i, batch)` gives the summed history of the
// batch at position i, `medicineAt(i, batch)` its medicine or null.
template <typename History, typename MedicineOf>
void reconcile(const PersistentList<MedicineBatch>& batches, bool mayRepeat, const History& historyAt,
               const MedicineOf& medicineAt) {
  // Stays empty when the caller has already ruled out repeated batch ids.
  QSet<QString> seen;
  if (mayRepeat) seen.reserve(batches.size());
  Int128 stock = 0;
  Int128 sellingValue = 0;
  Int128 purchaseValue = 0;
  for (qsizetype i = 0; i < batches.size(); ++i) {
    const MedicineBatch& batch = batches.at(i);
    if (mayRepeat) {
      check(!seen.contains(batch.id), kInventory, QStringLiteral("Duplicate batch ID."));
      seen.insert(batch.id);
    }
    // A batch must hold 0 to 1000000 units and match its history exactly: an opening balance of 10
    // and a confirmed sale movement of -3 reconcile only with a quantity of 7.
    if (batch.quantity < 0 || batch.quantity > kMaxQuantity || Int128(batch.quantity) != historyAt(i, batch)) {
      throw BusinessValidationException(kInventory,
                                        QStringLiteral("Stock history does not reconcile for ") + batch.id + u'.');
    }
    // The null test has to come before the price is read through this pointer.
    const Medicine* medicine = medicineAt(i, batch);
    if (medicine == nullptr) {
      throw BusinessValidationException(QStringLiteral("medicineId"), QStringLiteral("Unknown medicine: ") +
                                                                          batch.medicineId.value_or(QString()) + u'.');
    }
    // A quantity of at most 1000000 times any 64-bit price, summed over any
    // list, stays far inside 128 bits.
    stock += batch.quantity;
    sellingValue += Int128(batch.quantity) * medicine->currentSellingPriceMinor;
    // A batch without a purchase rate adds nothing to the purchase value but still counts towards
    // stock and selling value.
    purchaseValue += Int128(batch.quantity) * batch.purchaseRateMinor.value_or(0);
  }
  // The quantity limit applies to the whole inventory as well as to one batch: two batches of
  // 600000 each pass in the loop and are refused here.
  check(stock <= kMaxQuantity && sellingValue <= kMaxTotalMinor && purchaseValue <= kMaxTotalMinor, kInventory,
        QStringLiteral("Inventory exceeds safe aggregate limits."), RefusalCause::shortStock);
}

void reconcileSnapshot(const DashboardSnapshot& snapshot) {
  const SnapshotIndex& index = snapshot.index();
  const PersistentList<Medicine>& medicines = snapshot.medicines();
  // Repeated batch ids are refused in list order by the plain lookups.
  if (index.batchIds().duplicates) {
    // Sums and medicines are looked up by id here, and the set in reconcile then refuses the
    // second batch that carries a repeated id.
    const SnapshotIndex::StockSums& sums = index.stock();
    const SnapshotIndex::Ids& medicineIds = index.medicineIds();
    reconcile(
        snapshot.batches(), true, [&](qsizetype, const MedicineBatch& batch) { return sums.value(batch.id, 0); },
        [&](qsizetype, const MedicineBatch& batch) -> const Medicine* {
          const auto at = medicineIds.first(batch.medicineId.value_or(QString()));
          return at ? &medicines.at(*at) : nullptr;
        });
    return;
  }
  // These facts run parallel to the batch list, so entry i belongs to batch i and no id has to be
  // hashed. A negative medicine position means the medicine is unknown.
  const SnapshotIndex::BatchFacts& facts = index.batchFacts();
  reconcile(
      snapshot.batches(), false,
      [&](qsizetype i, const MedicineBatch&) { return facts.history[static_cast<std::size_t>(i)]; },
      [&](qsizetype i, const MedicineBatch&) -> const Medicine* {
        const qsizetype at = facts.medicine[static_cast<std::size_t>(i)];
        return at >= 0 ? &medicines.at(at) : nullptr;
      });
}

}  // namespace

// The pointer refers into the snapshot's own list, so it must not be kept longer than the
// snapshot. Of repeated ids, the first one counts.
const Medicine* findMedicine(const DashboardSnapshot& snapshot, const QString& id) {
  const auto position = snapshot.index().medicineIds().first(id);
  return position ? &snapshot.medicines().at(*position) : nullptr;
}

// Arguments are built before the call even when the condition holds; the loop in reconcile
// therefore throws directly where its message has to be concatenated.
void check(bool condition, const QString& field, const QString& message, RefusalCause cause) {
  if (!condition) throw BusinessValidationException(field, message, cause);
}

QString commandId(const QString& kind, const QString& key) {
  // An empty key equals its trimmed self, hence the separate test. The size counts UTF-16 units,
  // so a character outside the basic plane counts as two.
  check(!key.isEmpty() && key.trimmed() == key && key.size() <= 100, kIdempotencyKey,
        QStringLiteral("Supply a stable, nonblank key of at most 100 characters without outer "
                       "whitespace."));
  // Kind "sale" with key "a" gives "business-sale:YQ==".
  return QStringLiteral("business-") + kind + QLatin1Char(':') + base64UrlOfText(key);
}

// The length is measured after normalizing, so surplus blanks don't count against the maximum, and
// text of blanks alone is refused as empty.
QString text(const QString& value, const QString& field, qsizetype maximum) {
  QString normalized = normalizeMedicineText(value);
  if (normalized.isEmpty() || normalized.size() > maximum) {
    throw BusinessValidationException(
        field, QStringLiteral("Enter 1 through ") + QString::number(maximum) + QStringLiteral(" characters."));
  }
  return normalized;
}

// The slow path of hasKey calls the same function; change both together, or lookups will miss
// stored texts.
QString key(const QString& value) { return medicineSearchKey(value); }

bool hasKey(const QString& value, const QString& valueKey) {
  // While the text is ASCII without white space, its key is its ASCII lower
  // case character for character, so the first difference there settles it;
  // a scan over every stored invoice mostly stops at the first characters.
  const char16_t* text = reinterpret_cast<const char16_t*>(value.constData());
  const char16_t* wanted = reinterpret_cast<const char16_t*>(valueKey.constData());
  const qsizetype size = value.size();
  qsizetype at = 0;
  for (; at < size; ++at) {
    const char16_t c = text[at];
    if (c >= 0x80 || c == u' ' || isAsciiSpace(c)) break;
    // The bounds test must come before wanted[at] is read: "INV-70" against "inv-7" stops at index
    // 5, where the key has ended.
    if (at >= valueKey.size() || asciiLower(c) != wanted[at]) return false;
  }
  // The value ran out without a difference, so a longer key is still no match: "INV" against
  // "inv-7" compares sizes 3 and 5.
  if (at == size) return size == valueKey.size();

  // Reached when the scan stopped at white space or a non-ASCII character. Single inner blanks, as
  // in "INV 7", can still be compared in place; anything else needs a real key.
  if (!isPlainAscii(value)) return medicineSearchKey(value) == valueKey;
  if (value.size() != valueKey.size()) return false;
  const char16_t* a = reinterpret_cast<const char16_t*>(value.constData());
  const char16_t* b = reinterpret_cast<const char16_t*>(valueKey.constData());
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (asciiLower(a[i]) != b[i]) return false;
  }
  return true;
}

std::int64_t total(Int128 sum) {
  // The limit is tested in 128 bits before narrowing, so a sum too large for 64 bits is refused
  // instead of wrapping.
  check(sum <= kMaxTotalMinor, QStringLiteral("totalMinor"), QStringLiteral("Invoice total exceeds the safe limit."));
  return static_cast<std::int64_t>(sum);
}

// The movement id derives from the line id, so distinct lines get distinct movements. Being
// confirmed, the movement counts in StockHistory::add: a sale of 3 lowers the sum by 3.
StockMovement movement(const TransactionLine& line, MovementKind kind) {
  StockMovement result;
  result.id = line.id + QStringLiteral("/movement");
  result.date = line.date;
  result.reference = line.reference;
  result.medicineId = line.medicineId;
  result.batchId = line.batchId;
  result.kind = kind;
  result.quantity = kind == MovementKind::sale ? -line.quantity : line.quantity;
  result.lineId = line.id;
  result.unitPriceMinor = line.unitPriceMinor;
  result.status = ConfirmationStatus::confirmed;
  return result;
}

NewIds::NewIds(const QStringList& lineIds, const QStringList& movementIds)
    : lines_(distinctIds(lineIds)), movements_(distinctIds(movementIds)) {}

// A line id must be free among both sale and purchase lines, whichever kind the command adds;
// movement ids are compared with movements alone.
void NewIds::checkAbsentFrom(const DashboardSnapshot& snapshot) const {
  const SnapshotIndex& index = snapshot.index();
  for (const QString& id : lines_) {
    check(!index.saleLineIds().contains(id) && !index.purchaseLineIds().contains(id), kIdempotencyKey,
          QStringLiteral("Generated ID collision."));
  }
  for (const QString& id : movements_) {
    check(!index.movementIds().contains(id), kIdempotencyKey, QStringLiteral("Generated ID collision."));
  }
}

void checkNewIds(const DashboardSnapshot& snapshot, const QStringList& newLineIds, const QStringList& newMovementIds) {
  NewIds(newLineIds, newMovementIds).checkAbsentFrom(snapshot);
}

StockHistory::StockHistory(const DashboardSnapshot& snapshot) : sums_(snapshot.index().stock()) {}

void validateInventory(const DashboardSnapshot& snapshot) { snapshot.index().reconcileOnce(&reconcileSnapshot); }

// The medicine's values replace whatever the caller entered in those fields; the rest of the batch
// stays as entered.
MedicineBatch newBatch(const Medicine& medicine, MedicineBatch entered) {
  entered.medicineName = medicine.name;
  entered.medicineId = medicine.id;
  entered.lowStockThreshold = medicine.lowStockThreshold;
  entered.manufacturedAt = inventoryDay(entered.manufacturedAt);
  entered.expiresAt = inventoryDay(entered.expiresAt);
  return entered;
}

SnapshotPtr withInventoryChecked(SnapshotPtr next) {
  validateInventory(*next);
  return next;
}

void validateInventory(const PersistentList<MedicineBatch>& batches, const PersistentList<Medicine>& medicines,
                       const StockHistory& history) {
  QHash<QString, const Medicine*> medicineById;
  medicineById.reserve(medicines.size());
  for (const Medicine& medicine : medicines) {
    // Keeps the first medicine of a repeated id, as the index lookup in findMedicine does.
    if (!medicineById.contains(medicine.id)) medicineById.insert(medicine.id, &medicine);
  }
  // Nothing here tells whether batch ids repeat, so reconcile has to track them itself.
  reconcile(
      batches, true, [&](qsizetype, const MedicineBatch& batch) { return history.of(batch.id); },
      [&](qsizetype, const MedicineBatch& batch) {
        return medicineById.value(batch.medicineId.value_or(QString()), nullptr);
      });
}

}  // namespace carvelo::engine
