#include "data/local/sql_inventory_query.h"

#include "core/codec/stored_record_json.h"
#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "core/support/wide_int.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/worker_futures.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/snapshot_record_reader.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace carvelo {
namespace {

constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
constexpr std::int64_t kMicrosPerMilli = 1000;

std::int64_t epochMillis(const DateTime& value) {
  // Calendar days are whole milliseconds, so the division is exact there.
  const std::int64_t micros = value.fieldMicros();
  return micros >= 0 ? micros / kMicrosPerMilli : -((-micros + kMicrosPerMilli - 1) / kMicrosPerMilli);
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Results of a text function by argument text. A page query passes the same
// texts many times (every aggregate of a batch, the search and the order of
// a name), so each distinct text is worked out once per registration; the
// previous argument is checked first since repeats come in runs.
template <typename Entry>
class TextCache {
 public:
  template <typename Compute>
  const Entry& of(std::string_view text, Compute compute) {
    if (last_ != nullptr && last_->first == text) return last_->second;
    auto found = entries_.find(text);
    if (found == entries_.end()) found = entries_.emplace(std::string(text), compute(text)).first;
    last_ = &*found;
    return found->second;
  }

 private:
  // Node-based, so the remembered element stays valid as entries are added.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
  const std::pair<const std::string, Entry>* last_ = nullptr;
};

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A batch expiring at a date-time text, seen from the shop day.
struct Expiry {
  std::int64_t dayMillis;
  bool near;
};

class ExpiryDays {
 public:
  explicit ExpiryDays(const DateTime& day) : day_(day) {}

  const Expiry& of(std::string_view text) {
    return cache_.of(text, [this](std::string_view t) {
      const std::optional<DateTime> parsed = DateTime::parseIso(fromUtf8(t));
      if (!parsed) throw FormatError(QStringLiteral("Invalid date-time text."));
      MedicineBatch batch;
      batch.expiresAt = *parsed;
      return Expiry{epochMillis(inventoryDay(*parsed)), BatchLifecycle(batch, day_).nearExpiry()};
    });
  }

 private:
  DateTime day_;
  TextCache<Expiry> cache_;
};

// Search keys of the texts a page query passes: names and batch numbers
// for the search, names again for the order.
class SearchKeys {
 public:
  // The key's UTF-8 bytes, NUL-terminated, valid until the next call.
  const std::string& of(std::string_view text) {
    // ASCII keys are cheap to make; only the others are worth caching.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      medicineSearchKeyUtf8(text, scratch_);
      return scratch_;
    }
    return cache_.of(text, [](std::string_view t) {
      std::string key;
      medicineSearchKeyUtf8(t, key);
      return key;
    });
  }

 private:
  std::string scratch_;
  TextCache<std::string> cache_;
};

// The page query's functions run for every stocked batch and every medicine,
// so they use SQLite's C interface directly: the argument text is read in
// place and the result set from the cache, with no copies in between.
template <typename State>
using FunctionBody = void (*)(sqlite3_context*, State&, std::string_view);

template <typename State>
struct FunctionData {
  std::shared_ptr<State> state;
  // In a UTF-8 database a text's bytes are its UTF-8 form; reading them as
  // a blob spares SQLite a terminated copy of every argument.
  bool utf8Storage;
};

template <typename State, FunctionBody<State> body>
void textFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const auto& data = *static_cast<FunctionData<State>*>(sqlite3_user_data(context));
  try {
    const int type = sqlite3_value_type(values[0]);
    if (type == SQLITE_NULL) return body(context, *data.state, {});
    if (type != SQLITE_TEXT) throw TypeError(QStringLiteral("A text argument is required."));
    const void* bytes = data.utf8Storage ? sqlite3_value_blob(values[0]) : sqlite3_value_text(values[0]);
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(values[0]));
    body(context, *data.state, std::string_view(bytes == nullptr ? "" : static_cast<const char*>(bytes), size));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  }
}

// `text` is null (no data) only for a NULL argument.
void sqlInventoryDay(sqlite3_context* context, ExpiryDays& days, std::string_view text) {
  if (text.data() == nullptr) return sqlite3_result_null(context);
  sqlite3_result_int64(context, days.of(text).dayMillis);
}

void sqlInventoryNear(sqlite3_context* context, ExpiryDays& days, std::string_view text) {
  sqlite3_result_int(context, text.data() != nullptr && days.of(text).near ? 1 : 0);
}

void sqlInventoryKey(sqlite3_context* context, SearchKeys& keys, std::string_view text) {
  if (text.data() == nullptr) throw TypeError(QStringLiteral("inventory_key expects a text."));
  const std::string& key = keys.of(text);
  // A length of -1 marks the copy as terminated, which spares instr() and
  // the collation another copy; an inner NUL needs the explicit length.
  const bool terminated = key.find('\0') == std::string::npos;
  sqlite3_result_text(context, key.c_str(), terminated ? -1 : static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

bool storesUtf8(sqlite::Connection& connection) {
  sqlite::Statement encoding = connection.prepare("PRAGMA encoding");
  return encoding.step() && encoding.columnText(0) == QLatin1String("UTF-8");
}

template <typename State, FunctionBody<State> body>
void createTextFunction(sqlite::Connection& connection, const char* name, const std::shared_ptr<State>& state) {
  auto owned = std::make_unique<FunctionData<State>>(FunctionData<State>{state, storesUtf8(connection)});
  // SQLite owns the user data from here on, also when the call fails.
  const int code = sqlite3_create_function_v2(connection.handle(), name, 1, kFunctionFlags, owned.release(),
                                              &textFunction<State, body>, nullptr, nullptr,
                                              [](void* data) { delete static_cast<FunctionData<State>*>(data); });
  if (code != SQLITE_OK) {
    throw sqlite::SqliteError(connection.lastErrorCode(), connection.lastErrorMessage());
  }
}

// The statement is put together from the fixed fragments below, chosen by
// the query; every value is bound.
//
// `stock` holds one row per medicine that passes the search, which tests
// the medicine before any of its batches are read. Its stock columns come
// from the batches that hold units (the ones batch_fefo indexes): sellable
// units, the nearest relevant expiry day and whether any such batch is
// expired, near expiry or healthy. A batch is expired exactly when the
// earliest expiry day is before the day, so that column reuses the
// aggregate of `nearest` (SQLite computes equal aggregates once).
constexpr const char* kStockColumns =
    ", COALESCE(SUM(CASE WHEN inventory_day(b.expires_at)>=:day THEN b.quantity ELSE 0 END),0) AS available,"
    " COALESCE(MIN(CASE WHEN inventory_day(b.expires_at)>=:day THEN inventory_day(b.expires_at) END),"
    "MIN(inventory_day(b.expires_at))) AS nearest,"
    " COALESCE(MIN(inventory_day(b.expires_at))<:day,0) AS expired,"
    " COALESCE(MAX(inventory_near(b.expires_at)),0) AS near,"
    " COALESCE(MAX(inventory_day(b.expires_at)>=:day AND NOT inventory_near(b.expires_at)),0) AS healthy";

constexpr const char* kLowStockColumn = ", json_extract(m.body,'$.lowStockThreshold') AS threshold";

// Grouping by the row id reads the medicines in storage order.
constexpr const char* kStockJoin = " FROM medicine m LEFT JOIN batch b ON b.medicine_id=m.id AND b.quantity>0 WHERE 1";
constexpr const char* kStockGroup = " GROUP BY m.rowid";

// The key is contained in the key of the name, generic name, manufacturer
// or the number of any batch, empty ones included.
constexpr const char* kSearch =
    " AND (instr(inventory_key(m.name),:key)>0"
    " OR instr(inventory_key(json_extract(m.body,'$.generic')),:key)>0"
    " OR instr(inventory_key(json_extract(m.body,'$.manufacturer')),:key)>0"
    " OR EXISTS(SELECT 1 FROM batch n WHERE n.medicine_id=m.id AND instr(inventory_key(n.batch_number),:key)>0))";

const char* stockCondition(StockFilter filter) {
  switch (filter) {
    case StockFilter::all:
      return "";
    case StockFilter::inStock:
      return " AND s.available>0";
    case StockFilter::lowStock:
      return " AND s.available>0 AND s.available<=s.threshold";
    case StockFilter::outOfStock:
      return " AND s.available=0";
  }
  throw ArgumentError(QStringLiteral("Unknown stock filter."));
}

const char* expiryCondition(ExpiryFilter filter) {
  switch (filter) {
    case ExpiryFilter::all:
      return "";
    case ExpiryFilter::healthy:
      return " AND s.healthy";
    case ExpiryFilter::expiringSoon:
      return " AND s.near";
    case ExpiryFilter::expired:
      return " AND s.expired";
  }
  throw ArgumentError(QStringLiteral("Unknown expiry filter."));
}

// The sort's own terms; ties always fall to the id ascending.
const char* orderTerms(InventorySort sort, bool ascending) {
  switch (sort) {
    case InventorySort::name:
      return ascending ? "inventory_key(s.name) COLLATE inventory_text ASC"
                       : "inventory_key(s.name) COLLATE inventory_text DESC";
    case InventorySort::availableStock:
      return ascending ? "s.available ASC" : "s.available DESC";
    case InventorySort::nearestExpiry:
      // Medicines without stocked batches stay last in both directions.
      return ascending ? "s.nearest IS NULL ASC, s.nearest ASC" : "s.nearest IS NULL ASC, s.nearest DESC";
    case InventorySort::sellingPrice:
      return ascending ? "s.selling_minor ASC" : "s.selling_minor DESC";
  }
  throw ArgumentError(QStringLiteral("Unknown inventory sort."));
}

class InventorySql {
 public:
  InventorySql(const DateTime& day, const InventoryQuery& query)
      : dayMillis_(epochMillis(day)), key_(medicineSearchKey(query.search)) {
    // Name and price orders without a filter need no batch at all.
    bindsDay_ = query.stockFilter != StockFilter::all || query.expiryFilter != ExpiryFilter::all ||
                query.sort == InventorySort::availableStock || query.sort == InventorySort::nearestExpiry;
    stock_ = QStringLiteral("WITH stock AS (SELECT m.id AS id, m.name AS name, m.selling_minor AS selling_minor");
    if (query.stockFilter == StockFilter::lowStock) stock_ += QLatin1String(kLowStockColumn);
    if (bindsDay_) stock_ += QLatin1String(kStockColumns);
    stock_ += QLatin1String(bindsDay_ ? kStockJoin : " FROM medicine m WHERE 1");
    if (!key_.isEmpty()) stock_ += QLatin1String(kSearch);
    if (bindsDay_) stock_ += QLatin1String(kStockGroup);
    stock_ += QStringLiteral(")");
    from_ = QStringLiteral(" FROM stock s WHERE 1");
    from_ += QLatin1String(stockCondition(query.stockFilter));
    from_ += QLatin1String(expiryCondition(query.expiryFilter));
    order_ = QStringLiteral(" ORDER BY ") + QLatin1String(orderTerms(query.sort, query.ascending)) +
             QStringLiteral(", s.id COLLATE inventory_text ASC LIMIT :end");
  }

  struct Rows {
    QStringList ids;
    std::int64_t total = 0;
  };

  // One statement gives the count of all matches (the window, the same on
  // every row) and the ordered rows up to the end of the requested page.
  // When that page lies past the end, every match comes back, so the last
  // page is among them; either way the page is cut out as the clamped
  // paging says.
  Rows page(sqlite::Connection& connection, std::int64_t pageIndex, std::int64_t pageSize) const {
    const std::int64_t size = inventoryPaging(0, pageSize, 0).pageSize;
    const Int128 end = (static_cast<Int128>(std::max<std::int64_t>(pageIndex, 0)) + 1) * size;
    sqlite::Statement statement =
        connection.prepare(stock_ + QStringLiteral(" SELECT s.id, count(*) OVER ()") + from_ + order_);
    bindFilters(statement);
    statement.bind(":end", toInt64(end).value_or(std::numeric_limits<std::int64_t>::max()));
    Rows rows;
    InventoryPaging paging;
    for (std::int64_t row = 0; statement.step(); ++row) {
      if (row == 0) {
        rows.total = statement.columnInt64(1);
        paging = inventoryPaging(pageIndex, pageSize, rows.total);
      }
      if (row >= paging.offset() + paging.pageSize) break;
      if (row >= paging.offset()) rows.ids.append(statement.columnText(0));
    }
    return rows;
  }

 private:
  void bindFilters(sqlite::Statement& statement) const {
    if (bindsDay_) statement.bind(":day", dayMillis_);
    if (!key_.isEmpty()) statement.bind(":key", key_);
  }

  std::int64_t dayMillis_;
  QString key_;
  bool bindsDay_ = false;
  QString stock_;
  QString from_;
  QString order_;
};

Json body(const sqlite::Statement& row) {
  Json value = parseStoredRecordBody(row.columnUtf8View(0));
  if (!value.is_object()) throw TypeError(QStringLiteral("A stored record body must be a JSON object."));
  return value;
}

// The bodies passed the strict reader when they were written, so only the
// member types are checked here, in the order this reader always named a
// fault in.
Medicine readMedicine(const Json& object) {
  return readStoredTypes<Medicine>(object, {StoredValue::text, StoredValue::integer, StoredValue::integerOrNull,
                                            StoredValue::textOrNull, StoredValue::price});
}

MedicineBatch readBatch(const Json& object) {
  return readStoredTypes<MedicineBatch>(
      object, {StoredValue::text, StoredValue::date, StoredValue::integer, StoredValue::textOrNull,
               StoredValue::integerOrNull, StoredValue::price});
}

DemoSupplier readSupplier(const Json& object) { return readStoredTypes<DemoSupplier>(object, {StoredValue::text}); }

template <typename T, typename Reader>
QList<T> readAll(sqlite::Connection& connection, const char* sql, Reader read) {
  QList<T> records;
  sqlite::Statement rows = connection.prepare(sql);
  while (rows.step()) records.append(read(body(rows)));
  return records;
}

// One metadata value; the statement is done before the caller goes on, as
// registering the query's functions needs no statement running.
std::optional<QString> inventoryMetadata(sqlite::Connection& connection, const char* key) {
  sqlite::Statement statement = connection.prepare("SELECT value FROM metadata WHERE key=?");
  statement.bindUtf8(1, key);
  if (!statement.step()) return std::nullopt;
  return statement.columnText(0);
}

}  // namespace

void registerInventoryFunctions(sqlite::Connection& connection, const DateTime& day) {
  // The shared registration gives the collation; the key function is
  // registered again over it with a cache, since the search and the name
  // order call it for every medicine and batch number.
  registerSearchKeyFunctions(connection);
  createTextFunction<SearchKeys, &sqlInventoryKey>(connection, "inventory_key", std::make_shared<SearchKeys>());
  const auto days = std::make_shared<ExpiryDays>(inventoryDay(day));
  createTextFunction<ExpiryDays, &sqlInventoryDay>(connection, "inventory_day", days);
  createTextFunction<ExpiryDays, &sqlInventoryNear>(connection, "inventory_near", days);
}

InventoryPage queryInventoryPage(sqlite::Connection& connection, const DateTime& day, const InventoryQuery& query) {
  const DateTime shopDate = inventoryDay(day);
  registerInventoryFunctions(connection, shopDate);
  const InventorySql sql(shopDate, query);

  const auto [ids, total] = sql.page(connection, query.page, query.pageSize);
  InventoryPage page;
  page.totalCount = total;
  const InventoryPaging paging = inventoryPaging(query.page, query.pageSize, total);
  page.pageIndex = paging.pageIndex;
  page.pageCount = paging.pageCount;
  if (ids.isEmpty()) return page;

  // Only the page's medicines and their batches are decoded.
  QString marks = QStringLiteral("?");
  for (qsizetype i = 1; i < ids.size(); ++i) marks += QStringLiteral(",?");
  QHash<QString, Medicine> medicines;
  {
    sqlite::Statement rows =
        connection.prepare(QStringLiteral("SELECT body FROM medicine WHERE id IN (") + marks + QStringLiteral(")"));
    for (qsizetype i = 0; i < ids.size(); ++i) rows.bind(static_cast<int>(i + 1), ids[i]);
    while (rows.step()) {
      Medicine medicine = readMedicine(body(rows));
      medicines.insert(medicine.id, std::move(medicine));
    }
  }
  QList<MedicineBatch> batches;
  {
    sqlite::Statement rows = connection.prepare(QStringLiteral("SELECT body FROM batch WHERE medicine_id IN (") +
                                                marks + QStringLiteral(")"));
    for (qsizetype i = 0; i < ids.size(); ++i) rows.bind(static_cast<int>(i + 1), ids[i]);
    while (rows.step()) batches.append(readBatch(body(rows)));
  }

  SnapshotData data;
  data.referenceDate = shopDate;
  data.batches = std::move(batches);
  for (const QString& id : ids) data.medicines.append(medicines.value(id));
  const MedicineInventory inventory(DashboardSnapshot::create(std::move(data)));
  for (const QString& id : ids) {
    if (auto details = inventory.details(id)) page.items.append(std::move(*details));
  }
  return page;
}

SnapshotPtr readInventoryWorkspace(sqlite::Connection& connection, const DateTime& day) {
  SnapshotData data;
  data.referenceDate = inventoryDay(day);
  data.medicines = readAll<Medicine>(connection, "SELECT body FROM medicine ORDER BY ordinal,id", &readMedicine);
  data.batches = readAll<MedicineBatch>(connection, "SELECT body FROM batch ORDER BY ordinal,id", &readBatch);
  data.suppliers = readAll<DemoSupplier>(connection, "SELECT body FROM supplier ORDER BY ordinal,id", &readSupplier);
  return DashboardSnapshot::create(std::move(data));
}

void readInventory(const QString& path, const LocalWorkspace& workspace, const DateTime& now,
                   const std::function<void(sqlite::Connection&, const DateTime& shopDay)>& body) {
  if (path == QLatin1String(":memory:")) {
    throw ArgumentError(QStringLiteral("Per-operation connections require a persistent file."));
  }
  if (workspace.shopId.trimmed().isEmpty() || workspace.actorId.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("An explicit shop and local actor are required."));
  }
  const DateTime day = WorkspaceWriteTransaction::shopDay(now);
  LocalDatabase database = LocalDatabase::open(path);
  sqlite::Connection& connection = database.connection();
  // A fresh connection has no page cache of its own: mapping the file spares
  // a system call and a copy for each page the catalogue query reads.
  connection.exec("PRAGMA mmap_size = 268435456");
  try {
    // A plain deferred read: it never waits for the write lock.
    connection.exec("BEGIN");
    {
      sqlite::Statement bootstrap = connection.prepare("SELECT status FROM bootstrap_state WHERE id=1");
      if (bootstrap.step() && bootstrap.columnText(0) != QLatin1String("ready")) {
        throw StateError(QStringLiteral("Bootstrap is not ready; partial inventory is unavailable."));
      }
    }
    // Missing values pass: this read never provisions.
    const std::optional<QString> storedShop = database.metadata(QStringLiteral("shopId"));
    if (storedShop && *storedShop != workspace.shopId) {
      throw StateError(QStringLiteral("This database belongs to a different shop."));
    }
    const std::optional<QString> storedZone = database.metadata(QStringLiteral("timezone"));
    if (storedZone && *storedZone != QLatin1String(LocalWorkspace::kTimeZone)) {
      throw StateError(QStringLiteral("Changing shop timezone requires an explicit reporting migration."));
    }
    body(connection, day);
    connection.exec("COMMIT");
  } catch (...) {
    // The original failure is what the caller needs to see.
    if (connection.inTransaction()) {
      try {
        connection.exec("ROLLBACK");
      } catch (...) {
      }
    }
    database.close();
    throw;
  }
  database.close();
}

namespace {

// The snapshot this process holds of the file at its current revision, on
// that day; null when it holds none.
SnapshotPtr heldSnapshot(sqlite::Connection& connection, const QString& path, const DateTime& day) {
  const std::optional<QString> revision = inventoryMetadata(connection, SnapshotMapper::kRevisionKey);
  if (!revision) return nullptr;
  return WorkspaceSnapshotCache::instance().find(QFileInfo(path).canonicalFilePath(), *revision, day);
}

}  // namespace

IndexedInventoryRepository::IndexedInventoryRepository(QString path, LocalWorkspace workspace)
    : path_(std::move(path)), workspace_(std::move(workspace)) {}

IndexedInventoryRepository::IndexedInventoryRepository(const SqliteBusinessRepository& repository)
    : IndexedInventoryRepository(repository.path(), repository.workspace()) {
  // The inventory's business day is the dashboard's: both read the held
  // snapshot, which another day would make anew with every index.
  if (repository.clock()) clock_ = repository.clock();
}

QFuture<InventoryPage> IndexedInventoryRepository::queryInventory(const InventoryQuery& query) const {
  return queryInventory(query, clock_());
}

QFuture<SnapshotPtr> IndexedInventoryRepository::loadInventoryWorkspace() const {
  return loadInventoryWorkspace(clock_());
}

QFuture<InventoryPage> IndexedInventoryRepository::queryInventory(const InventoryQuery& query,
                                                                  const DateTime& now) const {
  return inWorker<InventoryPage>([path = path_, workspace = workspace_, query, now] {
    InventoryPage page;
    readInventory(path, workspace, now, [&](sqlite::Connection& connection, const DateTime& day) {
      // While this process holds the workspace decoded at the file's current
      // revision, the same page comes from memory without reading the
      // batches again.
      if (const SnapshotPtr held = heldSnapshot(connection, path, day)) {
        page = MedicineInventory(held).query(query);
        return;
      }
      page = queryInventoryPage(connection, day, query);
    });
    return page;
  });
}

QFuture<SnapshotPtr> IndexedInventoryRepository::loadInventoryWorkspace(const DateTime& now) const {
  return inWorker<SnapshotPtr>([path = path_, workspace = workspace_, now] {
    SnapshotPtr snapshot;
    readInventory(path, workspace, now, [&](sqlite::Connection& connection, const DateTime& day) {
      // The held snapshot, as the page reads it: the catalogue both read is
      // then built once.
      snapshot = heldSnapshot(connection, path, day);
      if (!snapshot) snapshot = readInventoryWorkspace(connection, day);
    });
    return snapshot;
  });
}

}  // namespace carvelo
