#include "data/local/snapshot_mapper.h"

#include "core/codec/demo_snapshot_codec.h"
#include "core/codec/stored_record_lists.h"
#include "core/queries/ledger_view.h"
#include "core/support/errors.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/stored_row_stream.h"
#include "data/snapshot_record_reader.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo {
namespace {

// A party id keeps the ledger kind it was first stored with; the identity
// rows are written before the payments that name them.
void rememberPartyKinds(sqlite::Connection& connection, const std::vector<std::pair<QString, PartyKind>>& parties) {
  sqlite::Statement storedKind = connection.prepare("SELECT kind FROM party_identity WHERE id=?");
  sqlite::Statement remember = connection.prepare("INSERT OR IGNORE INTO party_identity(id,kind) VALUES(?,?)");
  for (const auto& [id, kind] : parties) {
    const QString kindName = toName(kind);
    storedKind.reset();
    storedKind.bind(1, id);
    const bool otherKind = storedKind.step() && storedKind.columnText(0) != kindName;
    storedKind.reset();
    if (otherKind) throw StateError(QStringLiteral("Party identity cannot change ledger kind."));
    remember.reset();
    remember.bind(1, id).bind(2, kindName);
    remember.run();
  }
}

void setMapEntry(sqlite::Statement& setEntry, const char* map, const std::string& key, const std::string& value) {
  setEntry.reset();
  setEntry.bindUtf8(1, map).bindUtf8(2, key).bindUtf8(3, value);
  setEntry.run();
}

// Keeps the connection's page cache small while every row of the file
// passes through it once: those pages are not read again, and each page a
// large cache takes on the way is memory touched anew. The size it had
// comes back afterwards.
class ScanPageCache {
 public:
  explicit ScanPageCache(sqlite::Connection& connection) : size_(connection, "cache_size", -2048) {}

 private:
  sqlite::ScopedPragma size_;
};

// A record refused while lists were read in parts.
struct RefusedInParts {};

// Every row of the tables and maps into the reader.
void readRows(const std::vector<sqlite::Connection*>& connections, const std::vector<StoredTable>& ledgerTables,
              const std::vector<StoredMap>& maps, const std::vector<StoredTable>& documentOrder, bool inStoredOrder,
              SnapshotRecordReader& reader) {
  StoredRowStream::read(
      connections, ledgerTables, maps, documentOrder, inStoredOrder,
      [&reader](int lane, const char* collection, std::string_view body) {
        reader.addLaneRecord(lane, collection, body);
      },
      [&reader](int lane, const char* map, std::string_view key, std::string_view value) {
        reader.addLaneMapEntry(lane, map, key, value);
      },
      [&reader] { reader.startDocuments(); },
      [&reader](int lane, const char* collection, std::int64_t position) {
        reader.startLaneAt(lane, collection, position);
      },
      [&reader](int lane) { reader.endLane(lane); });
}

std::optional<std::int64_t> rowidAtEnd(sqlite::Connection& connection, const char* table, const char* end) {
  sqlite::Statement row =
      connection.prepare(QStringLiteral("SELECT %1(rowid) FROM %2").arg(QLatin1String(end), QLatin1String(table)));
  if (!row.step() || row.isNull(0)) return std::nullopt;
  return row.columnInt64(0);
}

// Splits the table's part near the middle of its rowids, the second half
// read in `lane`; a table of fewer than two rows stays whole. Rowids run
// with list positions in a file the program wrote, so a first half of
// whole chunks of the records' list lets the second join it without a copy.
void inHalves(sqlite::Connection& connection, std::vector<StoredTable>& order, const char* table, int lane) {
  const auto whole = std::find_if(order.begin(), order.end(),
                                  [&](const StoredTable& t) { return std::string_view(t.table) == table; });
  const std::optional<std::int64_t> first = rowidAtEnd(connection, table, "min");
  const std::optional<std::int64_t> last = rowidAtEnd(connection, table, "max");
  if (whole == order.end() || !first || !last || *first == *last) return;
  constexpr std::int64_t kChunk = PersistentList<StockMovement>::kChunkSize;
  static_assert(kChunk == PersistentList<SaleLine>::kChunkSize);
  const std::int64_t half = (*last - *first + 1) / 2;
  const std::int64_t middle = *first + (half >= kChunk ? half - half % kChunk : half);
  whole->toRowid = middle;
  const StoredTable rest{whole->collection, whole->table, lane, middle, std::nullopt};
  order.insert(std::next(whole), rest);
}

const char* kSetMapEntry =
    "INSERT INTO ledger_map(kind,key,value) VALUES(?,?,?) ON CONFLICT(kind,key) DO UPDATE SET value=excluded.value";

}  // namespace

const std::array<SnapshotMapper::Collection, 11>& SnapshotMapper::documentCollections() {
  static const std::array<Collection, 11> collections{{
      {"suppliers", "supplier"},
      {"medicines", "medicine"},
      {"batches", "batch"},
      {"sales", "sale"},
      {"purchases", "purchase"},
      {"saleLines", "sale_line"},
      {"purchaseLines", "purchase_line"},
      {"receipts", "receipt"},
      {"expenses", "expense"},
      {"openingBalances", "opening_stock"},
      {"stockMovements", "movement"},
  }};
  return collections;
}

const std::array<SnapshotMapper::Collection, 4>& SnapshotMapper::ledgerCollections() {
  static const std::array<Collection, 4> collections{{
      {"parties", "party"},
      {"payments", "payment"},
      {"returns", "return_record"},
      {"reversals", "expense_reversal"},
  }};
  return collections;
}

const std::array<const char*, 5>& SnapshotMapper::ledgerMaps() {
  static const std::array<const char*, 5> maps{"saleCustomers", "expenseLabels", "settings", "reminderStatuses",
                                               "commands"};
  return maps;
}

QString SnapshotMapper::recordId(const QString& collection, const Json& record, qsizetype position) {
  return storedRecordId(collection, record, position);
}

SnapshotPtr SnapshotMapper::read(const DateTime& day, const std::function<void(const SnapshotPtr&)>& assembled,
                                 const std::vector<sqlite::Connection*>& beside) const {
  std::vector<sqlite::Connection*> connections{&database_.connection()};
  connections.insert(connections.end(), beside.begin(), beside.end());
  // Rows are stored in list order, so they are read as stored; sorting every
  // body of a long table would spill to temporary files. A file whose rows
  // were stored otherwise is read again with each table sorted.
  try {
    const ScanPageCache scan(database_.connection());
    try {
      return read(day, true, true, assembled, connections);
    } catch (const SnapshotRecordReader::PartsDoNotJoin&) {
      throw StoredRowStream::OutOfOrder{};
    } catch (const RefusedInParts&) {
      // A record refused in the parts of a list is told as a read of the
      // whole list tells it.
      return read(day, true, false, assembled, connections);
    }
  } catch (const StoredRowStream::OutOfOrder&) {
    return read(day, false, false, assembled, connections);
  }
}

SnapshotPtr SnapshotMapper::read(const DateTime& day, bool inStoredOrder, bool inParts,
                                 const std::function<void(const SnapshotPtr&)>& assembled,
                                 const std::vector<sqlite::Connection*>& connections) const {
  // Row by row into the records: no text of the whole history and no tree
  // is ever held, and the reader refuses exactly what the document read would.
  SnapshotRecordReader reader(day);
  std::vector<StoredTable> ledgerTables;
  for (const Collection& c : ledgerCollections()) ledgerTables.push_back({c.name, c.table});
  // The order in which a document's lists are read. The two longest
  // histories and the ledger maps are decoded side by side with the rest,
  // each history in two halves; with six connections, each half and the
  // maps are read on one of their own.
  std::vector<StoredTable> documentOrder{
      {"suppliers", "supplier"},
      {"medicines", "medicine"},
      {"batches", "batch"},
      {"sales", "sale"},
      {"receipts", "receipt"},
      {"purchases", "purchase"},
      {"expenses", "expense"},
      {"saleLines", "sale_line", 1},
      {"purchaseLines", "purchase_line"},
      {"stockMovements", "movement", 2},
      {"openingBalances", "opening_stock"},
  };
  if (inParts) {
    inHalves(database_.connection(), documentOrder, "sale_line", 3);
    inHalves(database_.connection(), documentOrder, "movement", 4);
  }
  std::vector<StoredMap> maps;
  for (const char* map : ledgerMaps()) maps.push_back({map, 5});
  static_assert(SnapshotRecordReader::kLanes == 6);
  try {
    readRows(connections, ledgerTables, maps, documentOrder, inStoredOrder, reader);
  } catch (const StoredRowStream::OutOfOrder&) {
    throw;
  } catch (...) {
    if (inParts) throw RefusedInParts{};
    throw;
  }
  // A signed-in replica has a bootstrap state; its records came from the
  // service's journal and were stored in its order.
  if (database_.connection().prepare("SELECT 1 FROM bootstrap_state WHERE id=1").step()) reader.setInJournalOrder();
  return reader.finish(assembled);
}

void SnapshotMapper::write(const DashboardSnapshot& snapshot) const {
  // Whoever stores records this way changes the file under any snapshot a
  // process keeps of it.
  database_.setMetadata(QString::fromLatin1(kRevisionKey), QUuid::createUuid().toString(QUuid::WithoutBraces));
  write(snapshot, wholeSnapshotDiff(snapshot));
}

void SnapshotMapper::write(const DashboardSnapshot& after, const SnapshotDiff& diff) const {
  sqlite::Connection& connection = database_.connection();
  // The parties this write can have added: registered ones, the suppliers,
  // and the customer each changed sale names (registered or derived).
  std::vector<std::pair<QString, PartyKind>> parties;
  const LedgerView view(after);
  for (const qsizetype p : diff.sales) {
    const Sale& sale = after.sales().at(p);
    if (view.asOf(sale.date)) parties.emplace_back(view.customerId(sale), PartyKind::customer);
  }
  for (const qsizetype p : diff.suppliers) parties.emplace_back(after.suppliers().at(p).id, PartyKind::supplier);
  for (const qsizetype p : diff.parties) {
    const Party& party = after.ledger().parties().at(p);
    parties.emplace_back(party.id, party.kind);
  }
  rememberPartyKinds(connection, parties);

  for (const StoredList& list : storedLists()) {
    const auto& changed = diff.*list.changed;
    if (changed.empty()) continue;
    const QString name = QLatin1String(list.name);
    LocalDatabase::RecordWriter writer(database_, QLatin1String(list.table));
    for (const qsizetype p : changed) {
      const Json record = list.json(after, p);
      writer.put(recordId(name, record, p), record, p);
    }
  }
  sqlite::Statement setEntry = connection.prepare(kSetMapEntry);
  for (const ChangedMap& map : changedMaps()) {
    const StringMap& entries = (after.ledger().*map.map)();
    for (const QString& key : diff.*map.keys) {
      setMapEntry(setEntry, map.name, key.toStdString(), entries.valueOr(key).toStdString());
    }
  }
}

}  // namespace carvelo

namespace carvelo {

void SnapshotMapper::checkChangedRecords(const DashboardSnapshot& after, const SnapshotDiff& diff) {
  for (const StoredList& list : storedLists()) {
    for (const qsizetype p : diff.*list.changed) checkStoredRecord(list.name, list.json(after, p).dump(), p);
  }
}

}  // namespace carvelo
