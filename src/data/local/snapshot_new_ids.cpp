#include "data/local/snapshot_mapper.h"

#include "data/demo_snapshot_codec.h"

#include <QHash>
#include <QSet>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace carvelo {
namespace {

using Renames = std::unordered_map<std::string, std::string>;

// Members whose text names a record by id.
const std::unordered_set<std::string>& referenceMembers() {
  static const std::unordered_set<std::string> names{"id",     "medicineId", "batchId", "invoiceId",
                                                     "lineId", "partyId",    "saleId",  "supplierId"};
  return names;
}

Json renamedText(const Json& value, const Renames& renames) {
  if (!value.is_string()) return value;
  const auto found = renames.find(value.get_ref<const std::string&>());
  return found == renames.end() ? value : Json(found->second);
}

std::string renamedKey(const std::string& key, const Renames& renames) {
  const auto found = renames.find(key);
  return found == renames.end() ? key : found->second;
}

// The cash entries of the command log are keyed by the sale or purchase id.
std::string renamedCommandKey(const std::string& key, const Renames& renames) {
  for (const std::string prefix : {"sale-cash:", "purchase-cash:"}) {
    if (key.starts_with(prefix)) return prefix + renamedKey(key.substr(prefix.size()), renames);
  }
  return key;
}

// Appends without the ordered object's linear key search: the keys come
// from an object and new ids are unique, so none repeats.
void appendMember(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

Json rewrite(const Json& value, const Renames& renames) {
  if (value.is_array()) {
    Json array = Json::array();
    for (const Json& element : value) array.push_back(rewrite(element, renames));
    return array;
  }
  if (!value.is_object()) return value;
  Json object = Json::object();
  for (const auto& [name, member] : value.items()) {
    if (name == "saleCustomers" && member.is_object()) {
      Json entries = Json::object();
      for (const auto& [saleId, customerId] : member.items()) {
        appendMember(entries, renamedKey(saleId, renames), renamedText(customerId, renames));
      }
      appendMember(object, name, std::move(entries));
    } else if (name == "commands" && member.is_object()) {
      Json entries = Json::object();
      for (const auto& [key, entry] : member.items()) appendMember(entries, renamedCommandKey(key, renames), entry);
      appendMember(object, name, std::move(entries));
    } else if (referenceMembers().contains(name) && member.is_string()) {
      appendMember(object, name, renamedText(member, renames));
    } else {
      appendMember(object, name, rewrite(member, renames));
    }
  }
  return object;
}

// Gives every record of `after` whose id `before` lacks a new identifier.
// A text already renamed keeps its first replacement, so every reference
// to it follows one record.
template <typename Record>
void collect(const PersistentList<Record>& before, const PersistentList<Record>& after,
             const QString& prefix, const std::function<QString()>& newId, Renames& renames) {
  QSet<QString> known;
  known.reserve(before.size());
  for (const Record& record : before) known.insert(record.id);
  for (const Record& record : after) {
    if (known.contains(record.id)) continue;
    const std::string id = record.id.toStdString();
    if (!renames.contains(id)) renames.emplace(id, (prefix + newId()).toStdString());
  }
}

}  // namespace

SnapshotPtr SnapshotMapper::stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                         const std::function<QString()>& newId) {
  Renames renames;
  collect(before.medicines(), after->medicines(), QStringLiteral("medicine:"), newId, renames);
  collect(before.batches(), after->batches(), QStringLiteral("batch:"), newId, renames);
  collect(before.sales(), after->sales(), {}, newId, renames);
  collect(before.purchases(), after->purchases(), {}, newId, renames);
  collect(before.saleLines(), after->saleLines(), {}, newId, renames);
  collect(before.purchaseLines(), after->purchaseLines(), {}, newId, renames);
  collect(before.stockMovements(), after->stockMovements(), {}, newId, renames);
  collect(before.ledger().payments(), after->ledger().payments(), {}, newId, renames);
  collect(before.ledger().returns(), after->ledger().returns(), {}, newId, renames);
  collect(before.ledger().reversals(), after->ledger().reversals(), {}, newId, renames);
  if (renames.empty()) return after;
  return DemoSnapshotCodec::fromJson(rewrite(DemoSnapshotCodec::toJson(*after), renames));
}

}  // namespace carvelo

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

// The reference members of each kind of record ("id", "medicineId",
// "batchId", "invoiceId", "lineId", "partyId", "saleId", "supplierId").
void renameIn(DemoSupplier& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(Medicine& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.supplierId, n);
}
void renameIn(MedicineBatch& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.medicineId, n);
  rename(r.supplierId, n);
}
void renameIn(Sale& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(Purchase& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(CashReceipt& r, const TextRenames& n) { rename(r.saleId, n); }
void renameIn(Expense&, const TextRenames&) {}
void renameIn(TransactionLine& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.invoiceId, n);
  rename(r.medicineId, n);
  rename(r.batchId, n);
}
void renameIn(StockMovement& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.medicineId, n);
  rename(r.batchId, n);
  rename(r.lineId, n);
}
void renameIn(OpeningBalance& r, const TextRenames& n) { rename(r.batchId, n); }
void renameIn(Party& r, const TextRenames& n) { rename(r.id, n); }
void renameIn(LedgerPayment& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.invoiceId, n);
  rename(r.partyId, n);
}
void renameIn(LedgerReturn& r, const TextRenames& n) {
  rename(r.id, n);
  rename(r.lineId, n);
  rename(r.medicineId, n);
  rename(r.batchId, n);
  rename(r.invoiceId, n);
}
void renameIn(ExpenseReversal& r, const TextRenames& n) { rename(r.id, n); }

// Gives a new identifier to each record at a changed position whose id the
// list did not hold there before. Appends and in-place replacements are the
// only changes a write makes, so that is every record it created.
template <typename Record>
void collectCreated(const PersistentList<Record>& before, const PersistentList<Record>& after,
                    const SnapshotDiff::Positions& changed, const QString& prefix,
                    const std::function<QString()>& newId, TextRenames& renames) {
  for (const qsizetype p : changed) {
    const QString& id = after.at(p).id;
    if (p < before.size() && before.at(p).id == id) continue;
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
// their places and new ones follow in order, exactly as in `after`.
StringMap renamedMap(const StringMap& before, const StringMap& after, const std::vector<QString>& changed,
                     const std::function<QString(const QString&)>& key,
                     const std::function<QString(const QString&)>& value) {
  bool renamed = false;
  for (const QString& k : changed) {
    const QString v = after.valueOr(k);
    if (key(k) != k || value(v) != v) renamed = true;
  }
  if (!renamed) return after;
  StringMap result = before;
  for (const QString& k : changed) result.insert(key(k), value(after.valueOr(k)));
  return result;
}

}  // namespace

SnapshotPtr SnapshotMapper::stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                         const SnapshotDiff& diff, const std::function<QString()>& newId) {
  if (diff.reshaped) return stableNewIds(before, after, newId);
  const DashboardSnapshot& a = *after;
  const BusinessLedger& was = before.ledger();
  const BusinessLedger& now = a.ledger();
  TextRenames renames;
  collectCreated(before.medicines(), a.medicines(), diff.medicines, QStringLiteral("medicine:"), newId, renames);
  collectCreated(before.batches(), a.batches(), diff.batches, QStringLiteral("batch:"), newId, renames);
  collectCreated(before.sales(), a.sales(), diff.sales, {}, newId, renames);
  collectCreated(before.purchases(), a.purchases(), diff.purchases, {}, newId, renames);
  collectCreated(before.saleLines(), a.saleLines(), diff.saleLines, {}, newId, renames);
  collectCreated(before.purchaseLines(), a.purchaseLines(), diff.purchaseLines, {}, newId, renames);
  collectCreated(before.stockMovements(), a.stockMovements(), diff.stockMovements, {}, newId, renames);
  collectCreated(was.payments(), now.payments(), diff.payments, {}, newId, renames);
  collectCreated(was.returns(), now.returns(), diff.returns, {}, newId, renames);
  collectCreated(was.reversals(), now.reversals(), diff.reversals, {}, newId, renames);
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
          renamedMap(was.saleCustomers(), now.saleCustomers(), diff.saleCustomers, renamedText, renamedText),
      .expenseLabels = now.expenseLabels(),
      .settings = now.settings(),
      .reminderStatuses = now.reminderStatuses(),
      .commands = renamedMap(was.commands(), now.commands(), diff.commands, renamedCommandKey, same),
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
