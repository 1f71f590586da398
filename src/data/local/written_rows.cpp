/*
 * Brings a decoded snapshot up to date from the rows a transaction wrote, without decoding the
 * whole database again. Written rows are noted once per key; splicing then reads them back through
 * the same database connection and lays them over copies of the base snapshot's lists and maps.
 * The rows must therefore already be stored when the splice runs. A null result means some row
 * could not be placed, and the base snapshot is left as it was either way.
 */
#include "data/local/written_rows.h"

#include "data/local/local_database.h"
#include "data/snapshot_record_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace carvelo {

// The seen tags must go together with the two key lists: a tag left behind would make a later note
// of the same row return early, and the splice would miss it.
void WrittenRows::clear() {
  records_.clear();
  mapEntries_.clear();
  seen_.clear();
}

// Keeps the first note of a key and drops repeats, so a row written twice is read and spliced
// once. `keys` has to be one of the two member lists, because its address picks the tag's prefix:
// 1 for records, 0 for map entries. That keeps a record and a map entry with equal texts apart in
// the one shared set.
void WrittenRows::note(std::vector<Key>& keys, const QString& first, const QString& second) {
  const QString tag = QString::number(&keys == &records_) + first + QChar(u'\n') + second;
  if (seen_.contains(tag)) return;
  seen_.insert(tag);
  keys.emplace_back(first, second);
}

namespace {

struct StoredRow {
  QString id;
  std::int64_t ordinal = 0;
  std::string body;
};

// Returns the rows in the order they were noted, not by ordinal; the caller sorts the new ones.
std::vector<StoredRow> readRows(LocalDatabase& database, const char* table, const WrittenRows& rows) {
  std::vector<StoredRow> found;
  std::optional<sqlite::Statement> read;
  for (const auto& [rowTable, id] : rows.records()) {
    if (rowTable != QLatin1String(table)) continue;
    // Prepared at the first matching row, so a table without written rows costs no statement. The
    // table name is put into the text because SQL cannot bind an identifier.
    if (!read)
      read.emplace(database.connection().prepare(
          QStringLiteral("SELECT ordinal, body FROM %1 WHERE id=?").arg(QLatin1String(table))));
    // SQLite refuses to bind a statement that has been stepped and not reset.
    read->reset();
    read->bind(1, id);
    // Rows are never deleted: one the transaction wrote is there.
    if (!read->step()) continue;
    found.push_back({id, read->columnInt64(0), read->columnText(1).toStdString()});
  }
  return found;
}

// The position "<table>:<n>" names, or -1.
qsizetype positionOf(const char* table, const QString& id) {
  // For table "receipt", "receipt:12" gives 12, while "receipt:x", "receipt:-3" and an id of
  // another table give -1.
  const QString prefix = QLatin1String(table) + QLatin1Char(':');
  if (!id.startsWith(prefix)) return -1;
  bool ok = false;
  const qsizetype position = id.mid(prefix.size()).toLongLong(&ok);
  return ok && position >= 0 ? position : -1;
}

// Places the written rows of one list into `list` as a full read would:
// rewritten records where they were, new ones after every other in order
// of their ordinal, each continuing the list. False when that cannot be
// told.
template <typename Record, typename Holder>
bool spliceList(LocalDatabase& database, const WrittenRows& rows, const char* collection, const char* table,
                const SnapshotIndex::Ids* ids, PersistentList<Record> Holder::*member, PersistentList<Record>& list,
                bool& changed) {
  const std::vector<StoredRow> stored = readRows(database, table, rows);
  if (stored.empty()) return true;
  // With duplicate ids, the first position of an id does not tell which of the records was
  // rewritten.
  if (ids && ids->duplicates) return false;
  struct Fresh {
    std::int64_t ordinal;
    QString id;
    Record record;
  };
  std::vector<Fresh> fresh;
  for (const StoredRow& row : stored) {
    // Without an id index the position comes from the row id itself, so `at` is always filled in
    // that case and the next line may dereference it.
    const std::optional<qsizetype> at = ids ? ids->first(row.id) : std::optional<qsizetype>(positionOf(table, row.id));
    if (!ids && *at < 0) return false;
    // A row whose position is unknown or past the end counts as new and is decoded as if it stood
    // at the end of the list.
    const qsizetype position = at && *at < list.size() ? *at : list.size();
    // Fresh containers for every row, so the last record of the member list is the one just
    // decoded.
    SnapshotData document;
    LedgerData ledger;
    readStoredRecord(collection, row.body, position, document, ledger);
    Record record = [&] {
      if constexpr (std::is_same_v<Holder, SnapshotData>) {
        return (document.*member).last();
      } else {
        return (ledger.*member).last();
      }
    }();
    if (at && *at < list.size()) {
      list[*at] = std::move(record);
    } else {
      // In lists without an id index, the number in the id takes the place of the stored ordinal.
      fresh.push_back({ids ? row.ordinal : *at, row.id, std::move(record)});
    }
  }
  // Rows arrive in the order they were noted, but appending needs them by position; the id makes
  // the order of equal ordinals definite.
  std::sort(fresh.begin(), fresh.end(), [](const Fresh& a, const Fresh& b) {
    return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.id < b.id;
  });
  for (Fresh& row : fresh) {
    // Stored rows hold their list position as ordinal; a new row that does
    // not continue the list is placed by a full read instead.
    if (row.ordinal != list.size()) return false;
    // The list grows with each append, and so does the ordinal expected next: after 10 records,
    // new ordinals 11 and 10 are sorted and both fit, while 10 and 12 fail at 12 because the size
    // is then 11.
    list.append(std::move(row.record));
  }
  changed = true;
  return true;
}

// One document or ledger list: spliced into `changes` when rows of it were written.
template <typename Record, typename Holder>
bool spliceInto(LocalDatabase& database, const WrittenRows& rows, const char* collection, const char* table,
                const SnapshotIndex::Ids* ids, PersistentList<Record> Holder::*member,
                const PersistentList<Record>& current, std::optional<PersistentList<Record>>& change) {
  // Works on a copy, since a failed splice may already have replaced some records. `change` stays
  // unset unless a row was really placed.
  PersistentList<Record> list = current;
  bool changed = false;
  if (!spliceList(database, rows, collection, table, ids, member, list, changed)) return false;
  if (changed) change = std::move(list);
  return true;
}

}  // namespace

SnapshotPtr spliceWrittenRows(LocalDatabase& database, const DashboardSnapshot& base, const WrittenRows& rows) {
  const SnapshotIndex& index = base.index();
  const BusinessLedger& ledger = base.ledger();
  SnapshotChanges changes;
  LedgerChanges ledgerChanges;
  using D = SnapshotData;
  using L = LedgerData;
  // The chain stops at the first list that cannot be placed. Receipts, expenses and opening
  // balances pass no id index, so their row ids must have the "<table>:<n>" form. The first name
  // selects the record decoder, the second the table.
  const bool placed =
      spliceInto(database, rows, "suppliers", "supplier", &index.supplierIds(), &D::suppliers, base.suppliers(),
                 changes.suppliers) &&
      spliceInto(database, rows, "medicines", "medicine", &index.medicineIds(), &D::medicines, base.medicines(),
                 changes.medicines) &&
      spliceInto(database, rows, "batches", "batch", &index.batchIds(), &D::batches, base.batches(), changes.batches) &&
      spliceInto(database, rows, "sales", "sale", &index.saleIds(), &D::sales, base.sales(), changes.sales) &&
      spliceInto(database, rows, "purchases", "purchase", &index.purchaseIds(), &D::purchases, base.purchases(),
                 changes.purchases) &&
      spliceInto(database, rows, "saleLines", "sale_line", &index.saleLineIds(), &D::saleLines, base.saleLines(),
                 changes.saleLines) &&
      spliceInto(database, rows, "purchaseLines", "purchase_line", &index.purchaseLineIds(), &D::purchaseLines,
                 base.purchaseLines(), changes.purchaseLines) &&
      spliceInto(database, rows, "receipts", "receipt", nullptr, &D::receipts, base.receipts(), changes.receipts) &&
      spliceInto(database, rows, "expenses", "expense", nullptr, &D::expenses, base.expenses(), changes.expenses) &&
      spliceInto(database, rows, "openingBalances", "opening_stock", nullptr, &D::openingBalances,
                 base.openingBalances(), changes.openingBalances) &&
      spliceInto(database, rows, "stockMovements", "movement", &index.movementIds(), &D::stockMovements,
                 base.stockMovements(), changes.stockMovements) &&
      spliceInto(database, rows, "parties", "party", &index.partyIds(), &L::parties, ledger.parties(),
                 ledgerChanges.parties) &&
      spliceInto(database, rows, "payments", "payment", &index.paymentIds(), &L::payments, ledger.payments(),
                 ledgerChanges.payments) &&
      spliceInto(database, rows, "returns", "return_record", &index.returnIds(), &L::returns, ledger.returns(),
                 ledgerChanges.returns) &&
      spliceInto(database, rows, "reversals", "expense_reversal", &index.reversalIds(), &L::reversals,
                 ledger.reversals(), ledgerChanges.reversals);
  if (!placed) return nullptr;

  if (!rows.mapEntries().empty()) {
    sqlite::Statement read = database.connection().prepare("SELECT value FROM ledger_map WHERE kind=? AND key=?");
    // Returns null for a kind that is none of the five maps, which makes the whole splice give up.
    const auto entryOf = [&](const QString& kind) -> std::optional<StringMap>* {
      if (kind == QLatin1String("saleCustomers")) return &ledgerChanges.saleCustomers;
      if (kind == QLatin1String("expenseLabels")) return &ledgerChanges.expenseLabels;
      if (kind == QLatin1String("settings")) return &ledgerChanges.settings;
      if (kind == QLatin1String("reminderStatuses")) return &ledgerChanges.reminderStatuses;
      if (kind == QLatin1String("commands")) return &ledgerChanges.commands;
      return nullptr;
    };
    // Called after `entryOf` has accepted the kind, so the final return stands for "commands"
    // alone.
    const auto currentOf = [&](const QString& kind) -> const StringMap& {
      if (kind == QLatin1String("saleCustomers")) return ledger.saleCustomers();
      if (kind == QLatin1String("expenseLabels")) return ledger.expenseLabels();
      if (kind == QLatin1String("settings")) return ledger.settings();
      if (kind == QLatin1String("reminderStatuses")) return ledger.reminderStatuses();
      return ledger.commands();
    };
    for (const auto& [kind, key] : rows.mapEntries()) {
      std::optional<StringMap>* map = entryOf(kind);
      if (!map) return nullptr;
      read.reset();
      read.bind(1, kind).bind(2, key);
      if (!read.step()) continue;
      // The first entry of a kind starts from the current map; later ones add to that same copy,
      // so earlier changes are kept.
      if (!*map) *map = currentOf(kind);
      (*map)->insert(key, read.columnText(0));
    }
  }
  // The ledger is itself a part of the snapshot, so its changes are folded into a new ledger
  // before the snapshot is copied.
  changes.ledger = ledger.copyWith(std::move(ledgerChanges));
  return base.copyWith(std::move(changes));
}

}  // namespace carvelo
