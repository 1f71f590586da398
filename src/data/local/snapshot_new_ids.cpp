#include "data/local/snapshot_mapper.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <vector>

namespace carvelo {
namespace {

using TextRenames = QHash<QString, QString>;

void rename(QString& text, const TextRenames& renames) {
  const auto found = renames.constFind(text);
  if (found != renames.cend()) text = *found;
}

void rename(std::optional<QString>& text, const TextRenames& renames) {
  if (text) rename(*text, renames);
}

template <typename... Texts>
void renameEach(const TextRenames& renames, Texts&... texts) {
  (rename(texts, renames), ...);
}

// The reference members of each kind of record ("id", "medicineId",
// "batchId", "invoiceId", "lineId", "partyId", "saleId", "supplierId").
void renameIn(DemoSupplier& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(Medicine& r, const TextRenames& n) { renameEach(n, r.id, r.supplierId); }
void renameIn(MedicineBatch& r, const TextRenames& n) { renameEach(n, r.id, r.medicineId, r.supplierId); }
void renameIn(Sale& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(Purchase& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(CashReceipt& r, const TextRenames& n) { rename(r.saleId, n); }
void renameIn(TransactionLine& r, const TextRenames& n) { renameEach(n, r.id, r.invoiceId, r.medicineId, r.batchId); }
void renameIn(StockMovement& r, const TextRenames& n) { renameEach(n, r.id, r.medicineId, r.batchId, r.lineId); }
void renameIn(OpeningBalance& r, const TextRenames& n) { rename(r.batchId, n); }
void renameIn(Party& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(LedgerPayment& r, const TextRenames& n) { renameEach(n, r.id, r.invoiceId, r.partyId); }
void renameIn(LedgerReturn& r, const TextRenames& n) {
  renameEach(n, r.id, r.lineId, r.medicineId, r.batchId, r.invoiceId);
}
void renameIn(ExpenseReversal& r, const TextRenames& n) { rename(r.id, n); }

// Gives a new identifier to each record at a changed position whose id
// `before` did not hold. Appends and in-place replacements are the only
// changes a write makes, so a record's id is compared with the one at its
// place; only a reshaped list is searched whole. A text already renamed
// keeps its first replacement, so every reference to it follows one record.
template <typename Record>
void collectCreated(const PersistentList<Record>& before, const PersistentList<Record>& after, const SnapshotDiff& diff,
                    const SnapshotDiff::Positions& changed, const QString& prefix,
                    const std::function<QString()>& newId, TextRenames& renames) {
  QSet<QString> known;
  if (diff.reshaped) {
    known.reserve(before.size());
    for (const Record& record : before) known.insert(record.id);
  }
  for (const qsizetype p : changed) {
    const QString& id = after.at(p).id;
    if (diff.reshaped ? known.contains(id) : (p < before.size() && before.at(p).id == id)) continue;
    if (!renames.contains(id)) renames.insert(id, prefix + newId());
  }
}

template <typename Record>
PersistentList<Record> renamedList(const PersistentList<Record>& records, const SnapshotDiff::Positions& changed,
                                   const TextRenames& renames) {
  PersistentList<Record> result = records;
  for (const qsizetype p : changed) {
    Record record = result.at(p);
    renameIn(record, renames);
    if (!(record == result.at(p))) result.replace(p, std::move(record));
  }
  return result;
}

// `after`'s map with its changed entries renamed. Unchanged entries keep
// their places and new ones follow in order, exactly as in `after`; a
// reshaped map is built anew from all of `after`.
StringMap renamedMap(const StringMap& before, const StringMap& after, const SnapshotDiff& diff,
                     const std::vector<QString>& changed, const std::function<QString(const QString&)>& key,
                     const std::function<QString(const QString&)>& value) {
  bool renamed = false;
  for (const QString& k : changed) {
    const QString v = after.valueOr(k);
    if (key(k) != k || value(v) != v) renamed = true;
  }
  if (!renamed) return after;
  StringMap result = diff.reshaped ? StringMap() : before;
  for (const QString& k : changed) result.insert(key(k), value(after.valueOr(k)));
  return result;
}

}  // namespace

SnapshotPtr SnapshotMapper::stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                         const std::function<QString()>& newId) {
  return stableNewIds(before, after, diffSnapshots(before, *after), newId);
}

SnapshotPtr SnapshotMapper::stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                         const SnapshotDiff& diff, const std::function<QString()>& newId) {
  const DashboardSnapshot& a = *after;
  const BusinessLedger& was = before.ledger();
  const BusinessLedger& now = a.ledger();
  TextRenames renames;
  collectCreated(before.medicines(), a.medicines(), diff, diff.medicines, QStringLiteral("medicine:"), newId, renames);
  collectCreated(before.batches(), a.batches(), diff, diff.batches, QStringLiteral("batch:"), newId, renames);
  collectCreated(before.sales(), a.sales(), diff, diff.sales, {}, newId, renames);
  collectCreated(before.purchases(), a.purchases(), diff, diff.purchases, {}, newId, renames);
  collectCreated(before.saleLines(), a.saleLines(), diff, diff.saleLines, {}, newId, renames);
  collectCreated(before.purchaseLines(), a.purchaseLines(), diff, diff.purchaseLines, {}, newId, renames);
  collectCreated(before.stockMovements(), a.stockMovements(), diff, diff.stockMovements, {}, newId, renames);
  collectCreated(was.payments(), now.payments(), diff, diff.payments, {}, newId, renames);
  collectCreated(was.returns(), now.returns(), diff, diff.returns, {}, newId, renames);
  collectCreated(was.reversals(), now.reversals(), diff, diff.reversals, {}, newId, renames);
  if (renames.isEmpty()) return after;

  const auto same = [](const QString& text) { return text; };
  const auto renamedText = [&renames](const QString& text) { return renames.value(text, text); };
  // The cash entries of the command log are keyed by the sale or purchase id.
  const auto renamedCommandKey = [&renames](const QString& key) {
    for (const QLatin1String prefix : {QLatin1String("sale-cash:"), QLatin1String("purchase-cash:")}) {
      if (key.startsWith(prefix)) return prefix + renames.value(key.mid(prefix.size()), key.mid(prefix.size()));
    }
    return key;
  };
  LedgerData ledger{
      .parties = renamedList(now.parties(), diff.parties, renames),
      .payments = renamedList(now.payments(), diff.payments, renames),
      .returns = renamedList(now.returns(), diff.returns, renames),
      .reversals = renamedList(now.reversals(), diff.reversals, renames),
      .saleCustomers =
          renamedMap(was.saleCustomers(), now.saleCustomers(), diff, diff.saleCustomers, renamedText, renamedText),
      .expenseLabels = now.expenseLabels(),
      .settings = now.settings(),
      .reminderStatuses = now.reminderStatuses(),
      .commands = renamedMap(was.commands(), now.commands(), diff, diff.commands, renamedCommandKey, same),
  };
  // Derived from `before` like the engine's own result, so that what the
  // snapshot keeps indexed follows the write instead of being built anew.
  return before.copyWith(SnapshotChanges{
      .batches = renamedList(a.batches(), diff.batches, renames),
      .sales = renamedList(a.sales(), diff.sales, renames),
      .receipts = renamedList(a.receipts(), diff.receipts, renames),
      .purchases = renamedList(a.purchases(), diff.purchases, renames),
      .expenses = a.expenses(),
      .medicines = renamedList(a.medicines(), diff.medicines, renames),
      .saleLines = renamedList(a.saleLines(), diff.saleLines, renames),
      .purchaseLines = renamedList(a.purchaseLines(), diff.purchaseLines, renames),
      .stockMovements = renamedList(a.stockMovements(), diff.stockMovements, renames),
      .openingBalances = renamedList(a.openingBalances(), diff.openingBalances, renames),
      .suppliers = renamedList(a.suppliers(), diff.suppliers, renames),
      .ledger = BusinessLedger(std::move(ledger)),
  });
}

}  // namespace carvelo
