/*
 * Checks the paged inventory query that runs in SQLite against MedicineInventory, which answers
 * the same InventoryQuery from a snapshot in memory. Catalogue builds a snapshot, Workspace writes
 * it to a database file in a temporary folder, and expectSamePage compares the two pages item by
 * item. Some tests call queryInventoryPage with the fixed day kDay; others go through
 * readInventory or IndexedInventoryRepository, which work out the shop day from an instant and
 * check the workspace first. Both sides need the same records and the same day, since stock,
 * expiry and sort order depend on it.
 */
#include "data/local/sql_inventory_query.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "data/demo_repository.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite_business_repository.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace carvelo;

namespace sql_inventory_query_test {

DateTime day(int year, int month, int dayOfMonth) { return DateTime::utc(year, month, dayOfMonth); }

// Medicines and batches added with plain values; the inventory needs no
// other records.
struct Catalogue {
  SnapshotData data;

  explicit Catalogue(const DateTime& referenceDate) { data.referenceDate = referenceDate; }

  void medicine(const QString& id, const QString& name, std::int64_t priceMinor, const QString& generic = {},
                const QString& manufacturer = {}) {
    Medicine m;
    m.id = id;
    m.name = name;
    m.generic = generic;
    m.manufacturer = manufacturer;
    m.category = QStringLiteral("Vitamins");
    m.currentSellingPriceMinor = priceMinor;
    m.lowStockThreshold = 5;
    medicines.append(m);
  }

  // Takes the medicine's name from the medicines added so far, so medicine() has to come first;
  // with an unknown medicineId the name stays unset. Without a number the batch gets one made from
  // its id, b02 for instance becomes NO-b02, which keeps the batch numbers distinct for the
  // search.
  void batch(const QString& id, const QString& medicineId, std::int64_t quantity, const DateTime& expiresAt,
             const QString& number = {}) {
    MedicineBatch b;
    b.id = id;
    b.medicineId = medicineId;
    for (const Medicine& m : medicines) {
      if (m.id == medicineId) b.medicineName = m.name;
    }
    b.batchNumber = number.isEmpty() ? QStringLiteral("NO-") + id : number;
    b.quantity = quantity;
    b.manufacturedAt = day(2024, 1, 1);
    b.expiresAt = expiresAt;
    b.lowStockThreshold = 5;
    b.purchaseRateMinor = 50;
    batches.append(b);
  }

  SnapshotPtr build() {
    data.medicines = medicines;
    data.batches = batches;
    return DashboardSnapshot::create(data);
  }

  QList<Medicine> medicines;
  QList<MedicineBatch> batches;
};

// 2026-11-30: three months ahead is clamped to 28 February 2027.
const DateTime kDay = day(2026, 11, 30);
// 15:45 in Kathmandu on the same day.
const DateTime kNow = DateTime::utc(2026, 11, 30, 10, 0);
const LocalWorkspace kWorkspace{"shop-1", "actor-1"};

// Ties on every sort measure, medicines without stock, expired-only stock,
// both sides of the near-expiry limit, names equal as keys, names and ids
// whose UTF-16 order differs from their code-point order.
SnapshotPtr trickyShop() {
  Catalogue c(kDay);
  c.medicine("m07", "Paracetamol 500 mg", 150, "Acetaminophen", "Nepal Pharma");
  c.batch("b01", "m07", 20, day(2027, 6, 1), "PCM-01");
  // Case and runs of spaces do not count in the key, so this name and that of m07 are equal.
  // Price, quantity and expiry are equal too, which leaves the id to decide their order: m03
  // before m07.
  c.medicine("m03", "PARACETAMOL   500 MG", 150);
  c.batch("b02", "m03", 20, day(2027, 6, 1));
  c.medicine("m10", "Amoxicillin", 90);
  c.medicine("m01", "Cetirizine", 120);
  c.batch("b03", "m01", 0, day(2026, 1, 1), "EMPTY-77");
  c.batch("b04", "m01", 0, day(2027, 6, 1));
  c.medicine("m05", "Insulin", 900);
  // One second before kDay begins: the 4 units are expired on 30 November, so the medicine has
  // physical stock but none to sell.
  c.batch("b05", "m05", 4, DateTime::wallClock(2026, 11, 29, 23, 59, 59));
  c.medicine("m08", "Omeprazole", 60);
  // Late on the last near-expiry day. Comparing whole days keeps it inside the limit, while
  // comparing the time with midnight of 28 February would drop it. b07 on 1 March is on the first
  // day outside.
  c.batch("b06", "m08", 5, DateTime::wallClock(2027, 2, 28, 23, 59, 59));
  c.medicine("m02", "Zinc", 60);
  c.batch("b07", "m02", 6, day(2027, 3, 1));
  c.medicine("m09", "éclair tonic", 75);
  // Expires on kDay itself at 23:00, so on that day it is near expiry and not yet expired. Once
  // the shop day is 1 December the same batch is expired, which ReadUsesTheShopDayOfTheInstant
  // relies on.
  c.batch("b08", "m09", 3, DateTime::utc(2026, 11, 30, 23));
  // The first letter is U+1D49C, held in UTF-16 as the pair D835 DC9C. By code units it sorts
  // before U+FF71, which starts the name of m06; by code points it would sort after it.
  c.medicine("m04", "𝒜spirin", 200);
  c.batch("b09", "m04", 10, day(2027, 1, 15));
  c.batch("b10", "m04", 2, day(2026, 10, 1));
  c.medicine("m06", "ｱスピリン", 200);
  c.batch("b11", "m06", 10, day(2027, 8, 1));
  c.batch("b12", "m06", 1, day(2027, 1, 1));
  c.medicine("m11", "Ünicode Syrup", 0, "Ωmega", "ÅBC Labs");
  c.batch("b13", "m11", 1, day(2027, 5, 5));
  c.medicine("dup-ｱ", "twin ", 150);
  c.batch("b15", "dup-ｱ", 7, day(2027, 2, 28));
  c.medicine("dup-𝒜", "Twin", 150);
  c.batch("b14", "dup-𝒜", 7, day(2027, 2, 28));
  c.medicine("m12", "\tBcomplex  Forte", 75);
  c.batch("b16", "m12", 5, day(2027, 3, 1));
  // Expires the day after kDay but holds nothing, so it must not make the medicine near expiry;
  // the stocked batch b16 decides instead.
  c.batch("b17", "m12", 0, day(2026, 12, 1));
  c.medicine("m13", "aspirin", 0);
  c.batch("b18", "m13", 0, day(2025, 1, 1));
  return c.build();
}

// A workspace database file holding the snapshot's records.
struct Workspace {
  // Writes the snapshot inside one transaction, and the connection goes out of scope at the end,
  // so tests open the file afresh. The temporary folder is removed together with this object, so a
  // Workspace has to stay alive for as long as its path is in use.
  explicit Workspace(const SnapshotPtr& snapshot) {
    EXPECT_TRUE(dir.isValid());
    LocalDatabase database = LocalDatabase::open(path());
    sqlite::Transaction transaction(database.connection());
    SnapshotMapper(database).write(*snapshot);
    transaction.commit();
  }

  QString path() const { return dir.filePath(QStringLiteral("operational.sqlite")); }

  void exec(const char* sql) {
    LocalDatabase database = LocalDatabase::open(path());
    database.connection().exec(sql);
  }

  QTemporaryDir dir;
};

// Goes straight to the query with kDay, without the workspace checks and the clock that a read
// through the repository involves. The connection is new for each call, so nothing carries over
// but the file.
InventoryPage sqlPage(const QString& path, const InventoryQuery& query) {
  LocalDatabase database = LocalDatabase::open(path);
  return queryInventoryPage(database.connection(), kDay, query);
}

std::vector<std::string> ids(const InventoryPage& page) {
  std::vector<std::string> result;
  for (const MedicineDetails& item : page.items) result.push_back(item.medicine().id.toStdString());
  return result;
}

std::vector<std::string> names(const InventoryPage& page) {
  std::vector<std::string> result;
  for (const MedicineDetails& item : page.items) result.push_back(item.medicine().name.toStdString());
  return result;
}

// Everything an item shows that comes from the medicine and its batches.
struct ItemView {
  Medicine medicine;
  QList<MedicineBatch> batches;
  DateTime referenceDay;
  std::int64_t sellable;
  std::int64_t physical;
  bool lowStock;
  InventoryStatus status;
  QList<MedicineBatch> nearExpiry;
  std::optional<MedicineBatch> nearest;

  explicit ItemView(const MedicineDetails& d)
      : medicine(d.medicine()),
        batches(d.batches()),
        referenceDay(d.referenceDay()),
        sellable(d.sellableQuantity()),
        physical(d.physicalQuantity()),
        lowStock(d.isLowStock()),
        status(d.primaryStatus()),
        nearExpiry(d.nearExpiryBatches()),
        nearest(d.nearestRelevantBatch()) {}

  // The defaulted comparison goes through the members above one by one, so a further value of
  // MedicineDetails takes part in it once it has a member here.
  friend bool operator==(const ItemView&, const ItemView&) = default;
};

// The ids are asserted before the loop: ASSERT_EQ leaves this function when they differ, so the
// loop can index both lists with the same i. It ends just this helper, and the calling test goes
// on to its next line.
void expectSamePage(const InventoryPage& sql, const InventoryPage& memory) {
  EXPECT_EQ(sql.totalCount, memory.totalCount);
  EXPECT_EQ(sql.pageIndex, memory.pageIndex);
  EXPECT_EQ(sql.pageCount, memory.pageCount);
  ASSERT_EQ(ids(sql), ids(memory));
  for (qsizetype i = 0; i < sql.items.size(); ++i) {
    EXPECT_TRUE(ItemView(sql.items[i]) == ItemView(memory.items[i])) << ids(sql)[i];
  }
}

template <typename Error>
void expectFailure(const std::function<void()>& call, const QString& message) {
  try {
    call();
    ADD_FAILURE() << "no failure; expected " << message.toStdString();
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), message);
  }
}

void readPage(const QString& path, const QString& shopId, const QString& actorId) {
  readInventory(path, LocalWorkspace{shopId, actorId}, kNow, [](sqlite::Connection& connection, const DateTime& day) {
    queryInventoryPage(connection, day, InventoryQuery{});
  });
}

// The sweep below multiplies these lists. A value added to one of the enums is compared once it is
// listed here, and the expected number of queries has to change with it.
const StockFilter kStockFilters[] = {StockFilter::all, StockFilter::inStock, StockFilter::lowStock,
                                     StockFilter::outOfStock};
const ExpiryFilter kExpiryFilters[] = {ExpiryFilter::all, ExpiryFilter::healthy, ExpiryFilter::expiringSoon,
                                       ExpiryFilter::expired};
const InventorySort kSorts[] = {InventorySort::name, InventorySort::availableStock, InventorySort::nearestExpiry,
                                InventorySort::sellingPrice};

TEST(SqlInventoryQuery, EveryFilterSortAndDirectionGivesTheInMemoryPage) {
  const SnapshotPtr shop = trickyShop();
  Workspace workspace(shop);
  const MedicineInventory inventory(shop);
  LocalDatabase database = LocalDatabase::open(workspace.path());

  // The texts aim at names, generic names, manufacturers and batch numbers, with mixed case, odd
  // spacing and letters beyond ASCII. "empty-77" belongs to a batch without stock, "vitamins" is
  // the category that medicine() gives each record, and "zzz" occurs nowhere.
  const char* searches[] = {"",         "   ",   "para",     "  PARACETAMOL \t 500  mg ",
                            "acetamin", "nepal", "empty-77", "pcm",
                            "ωmega",    "åbc",   "ÉCLAIR",   "twin",
                            "vitamins", "zzz"};
  int queries = 0;
  for (const char* search : searches) {
    for (const StockFilter stock : kStockFilters) {
      for (const ExpiryFilter expiry : kExpiryFilters) {
        for (const InventorySort sort : kSorts) {
          for (const bool ascending : {true, false}) {
            // The first pair shows the whole result at once, as the shop has 15 medicines. The
            // second asks for the fourth to sixth match; with three matches or fewer it lies
            // beyond the last page and tests the clamping too.
            for (const auto& [page, size] : {std::pair{0, 100}, std::pair{1, 3}}) {
              const InventoryQuery query{QString::fromUtf8(search), stock, expiry, sort, ascending, page, size};
              // The first arg() fills %1 to %5 in one pass, so the search text is not scanned
              // again for place markers. Page and size then take the lowest markers left, %6 and
              // %7.
              SCOPED_TRACE(QStringLiteral("search '%1' %2 %3 %4 %5 page %6 of %7")
                               .arg(query.search, toName(stock), toName(expiry), toName(sort),
                                    ascending ? QStringLiteral("asc") : QStringLiteral("desc"))
                               .arg(page)
                               .arg(size)
                               .toStdString());
              expectSamePage(queryInventoryPage(database.connection(), kDay, query), inventory.query(query));
              ++queries;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(queries, 14 * 4 * 4 * 4 * 2 * 2);
}

TEST(SqlInventoryQuery, SqlFunctionsAgreeWithTheInMemoryRules) {
  QTemporaryDir dir;
  LocalDatabase database = LocalDatabase::open(dir.filePath(QStringLiteral("functions.sqlite")));
  // SQLite keeps such functions per connection, so they have to be registered before a statement
  // that names them is prepared on it. The day given here is the one inventory_near measures from.
  registerInventoryFunctions(database.connection(), kDay);

  // No-break space and em space are spacing beyond ASCII, U+0130 can grow to two code points in
  // lower case, and the text with a zero character would be cut short if passed as a C string.
  // QString() has to reach SQLite as empty text, since inventory_key(NULL) is expected to throw
  // below.
  QStringList texts = {QString::fromUtf8("\u00a0\u00dcn\u00ef  CODE\u2003x "),
                       QString::fromUtf8("𝒜b ｱ"),
                       QString::fromUtf8("\u0130stanbul"),
                       QStringLiteral("  PARA\tcetamol\n500 mg  "),
                       QString(QStringLiteral("a%1B")).arg(QChar(0)),
                       QString()};
  for (char16_t c = 0; c < 128; ++c) texts << QStringLiteral("x%1Y %1").arg(QChar(c)) << QString(QChar(c));
  sqlite::Statement key = database.connection().prepare("SELECT inventory_key(?)");
  for (const QString& text : texts) {
    key.reset();
    key.bind(1, text);
    ASSERT_TRUE(key.step());
    EXPECT_EQ(key.columnText(0), medicineSearchKey(text)) << text.toStdString();
  }

  // The day is midnight of the calendar date in milliseconds since 1970, with the time of day
  // dropped: 23:59:59.999 on 30 November gives 1795996800000, the same as 00:00 would. Near runs
  // from the day itself to 28 February 2027, both included.
  const struct {
    const char* text;
    std::int64_t day;  // inventory_day, ms
    int near;          // inventory_near on 2026-11-30
  } dates[] = {
      {"2026-11-30T23:59:59.999", 1795996800000, 1},   // today is near, not expired
      {"2027-02-28T00:00:00.000Z", 1803772800000, 1},  // the clamped limit
      {"2027-03-01T00:00:00.000Z", 1803859200000, 0},
      {"2026-11-29T12:00:00.000Z", 1795910400000, 0},  // expired
  };
  sqlite::Statement date = database.connection().prepare("SELECT inventory_day(?1), inventory_near(?1)");
  for (const auto& d : dates) {
    date.reset();
    date.bind(1, QString::fromUtf8(d.text));
    ASSERT_TRUE(date.step());
    EXPECT_EQ(date.columnInt64(0), d.day) << d.text;
    EXPECT_EQ(date.columnInt64(1), d.near) << d.text;
  }
  // NULL passes through inventory_day as NULL, while inventory_near turns it into 0, not near.
  // inventory_key makes no such allowance and fails on NULL, as the loop below checks.
  sqlite::Statement none = database.connection().prepare("SELECT inventory_day(NULL) IS NULL, inventory_near(NULL)");
  ASSERT_TRUE(none.step());
  EXPECT_EQ(none.columnInt64(0), 1);
  EXPECT_EQ(none.columnInt64(1), 0);
  for (const char* failing :
       {"SELECT inventory_key(NULL)", "SELECT inventory_day('soon')", "SELECT inventory_near(5)"}) {
    EXPECT_THROW(database.connection().prepare(failing).step(), sqlite::SqliteError) << failing;
  }
}

// The expected ids are written out here, so a mistake that the SQL and the in-memory query share,
// which the sweep above cannot see, would show.
TEST(SqlInventoryQuery, TrickyCasesSortAndFilterAsIntended) {
  Workspace workspace(trickyShop());
  // Page 0 of 100 holds the whole shop of 15, so the lists below are not cut by paging. The
  // brackets around each V{...} keep the macro from splitting it at the commas.
  const auto page = [&](StockFilter stock, ExpiryFilter expiry, InventorySort sort, bool ascending,
                        const char* search = "") {
    return ids(
        sqlPage(workspace.path(), InventoryQuery{QString::fromUtf8(search), stock, expiry, sort, ascending, 0, 100}));
  };
  using V = std::vector<std::string>;
  // Keys equal under case and spacing fall to the id in UTF-16 order in
  // both directions: a surrogate pair sorts before U+FF71.
  EXPECT_EQ(page(StockFilter::all, ExpiryFilter::all, InventorySort::name, true, "twin"), (V{"dup-𝒜", "dup-ｱ"}));
  EXPECT_EQ(page(StockFilter::all, ExpiryFilter::all, InventorySort::name, false, "twin"), (V{"dup-𝒜", "dup-ｱ"}));
  EXPECT_EQ(page(StockFilter::all, ExpiryFilter::all, InventorySort::name, true, "500 mg"), (V{"m03", "m07"}));
  // Expired-only stock is out of stock and expired; empty batches never count.
  EXPECT_EQ(page(StockFilter::all, ExpiryFilter::expired, InventorySort::name, true), (V{"m05", "m04"}));
  // m10 has no batch, m13 and m01 have empty ones, and the stock of m05 expired the day before. By
  // name that is Amoxicillin, aspirin, Cetirizine, Insulin: a case-sensitive order would put
  // aspirin last.
  EXPECT_EQ(page(StockFilter::outOfStock, ExpiryFilter::all, InventorySort::name, true),
            (V{"m10", "m13", "m01", "m05"}));
  // The limit day itself (late in the day) is near expiry; the day after is healthy.
  const V soon = page(StockFilter::all, ExpiryFilter::expiringSoon, InventorySort::name, true);
  EXPECT_NE(std::find(soon.begin(), soon.end(), "m08"), soon.end());
  EXPECT_NE(std::find(soon.begin(), soon.end(), "m09"), soon.end());
  EXPECT_EQ(std::find(soon.begin(), soon.end(), "m02"), soon.end());
  // Medicines without stocked batches stay last either way, by id.
  for (const bool ascending : {true, false}) {
    // These three have no batch with stock and so no expiry to sort by; simply reversing the
    // ascending order would bring them to the front. m05 is not among them, because its expired
    // units still count as stocked.
    const V order = page(StockFilter::all, ExpiryFilter::all, InventorySort::nearestExpiry, ascending);
    EXPECT_EQ(V(order.end() - 3, order.end()), (V{"m01", "m10", "m13"})) << ascending;
  }
  // The empty batch's number finds its medicine.
  EXPECT_EQ(page(StockFilter::all, ExpiryFilter::all, InventorySort::name, true, " EMPTY-77 "), (V{"m01"}));
}

TEST(SqlInventoryQuery, PagingClampsLikeTheInMemoryQuery) {
  const SnapshotPtr shop = trickyShop();
  Workspace workspace(shop);
  const MedicineInventory inventory(shop);
  const std::int64_t total = shop->medicines().size();
  // With 15 medicines and size 4 the pages hold 4, 4, 4 and 3, so the last index is 3 and total -
  // 12 is its item count. The largest int64 index has to be clamped before it is multiplied by the
  // size, or the offset would overflow.
  const struct {
    std::int64_t page;
    std::int64_t size;
    std::int64_t pageIndex;
    std::int64_t pageCount;
    qsizetype items;
  } cases[] = {
      {0, 0, 0, total, 1},        // size 0 is 1
      {0, 500, 0, 1, total},      // size 500 is 100
      {99, 4, 3, 4, total - 12},  // beyond the last page: the last one
      {-3, 4, 0, 4, 4},           // negative: the first
      {std::numeric_limits<std::int64_t>::max(), 4, 3, 4, total - 12},
      {2, 5, 2, 3, total - 10},
  };
  for (const auto& c : cases) {
    // Prices tie across a page border of size 4: 900, 200 and 200 come first, then four medicines
    // at 150, one of them on page 0 and three on page 1. Without a fixed order among ties a
    // medicine could turn up on two pages or on none.
    const InventoryQuery query{{},    StockFilter::all, ExpiryFilter::all, InventorySort::sellingPrice, false, c.page,
                               c.size};
    const InventoryPage page = sqlPage(workspace.path(), query);
    EXPECT_EQ(page.pageIndex, c.pageIndex) << c.page << "/" << c.size;
    EXPECT_EQ(page.pageCount, c.pageCount) << c.page << "/" << c.size;
    EXPECT_EQ(page.items.size(), c.items) << c.page << "/" << c.size;
    EXPECT_EQ(page.totalCount, total);
    expectSamePage(page, inventory.query(query));
  }
  const InventoryPage none = sqlPage(
      workspace.path(),
      InventoryQuery{QStringLiteral("zzz"), StockFilter::all, ExpiryFilter::all, InventorySort::name, true, 5, 10});
  EXPECT_TRUE(none.items.isEmpty());
  EXPECT_EQ(none.totalCount, 0);
  EXPECT_EQ(none.pageCount, 0);
  EXPECT_EQ(none.pageIndex, 0);
}

TEST(SqlInventoryQuery, EmptyDatabaseGivesAnEmptyPage) {
  QTemporaryDir dir;
  const InventoryPage page = sqlPage(dir.filePath(QStringLiteral("empty.sqlite")), InventoryQuery{});
  EXPECT_TRUE(page.items.isEmpty());
  EXPECT_EQ(page.totalCount, 0);
  EXPECT_EQ(page.pageCount, 0);
}

TEST(SqlInventoryQuery, DemoDataExpiringSoonOnTheShopDay) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  Workspace workspace(demo);
  const InventoryQuery query{{}, StockFilter::all, ExpiryFilter::expiringSoon, InventorySort::name, true, 0, 10};
  // 2026-11-10 in Kathmandu.
  const IndexedInventoryRepository repository(workspace.path(), kWorkspace);
  // 06:00 UTC is 11:45 in Kathmandu, which is 5 hours 45 minutes ahead, so the shop day is 10
  // November. The comparison at the end needs the demo snapshot to have that same reference date,
  // because MedicineInventory counts from the snapshot's date.
  const InventoryPage page = repository.queryInventory(query, DateTime::utc(2026, 11, 10, 6)).result();
  EXPECT_EQ(names(page),
            (std::vector<std::string>{"Amoxicillin 250 mg", "Cetirizine 10 mg", "Insulin", "Paracetamol 500 mg"}));
  EXPECT_EQ(page.totalCount, 4);
  EXPECT_EQ(page.pageCount, 1);
  EXPECT_EQ(page.pageIndex, 0);
  expectSamePage(page, MedicineInventory(demo).query(query));
}

TEST(SqlInventoryQuery, ReadUsesTheShopDayOfTheInstant) {
  const SnapshotPtr shop = trickyShop();
  Workspace workspace(shop);
  const IndexedInventoryRepository repository(workspace.path(), kWorkspace);
  const InventoryQuery query{{}, StockFilter::all, ExpiryFilter::expired, InventorySort::name, true, 0, 100};
  // Late on the 30th UTC is already 1 December in Kathmandu: today's batch has expired.
  const InventoryPage page = repository.queryInventory(query, DateTime::utc(2026, 11, 30, 19)).result();
  // 19:00 UTC plus 5:45 is 00:45 on 1 December. The in-memory side needs the same records under
  // that date, as shop itself still stands at 30 November.
  const SnapshotPtr nextDay = DashboardSnapshot::create(
      SnapshotData{.referenceDate = day(2026, 12, 1), .batches = shop->batches(), .medicines = shop->medicines()});
  expectSamePage(page, MedicineInventory(nextDay).query(query));
  const std::vector<std::string> expired = ids(page);
  EXPECT_NE(std::find(expired.begin(), expired.end(), "m09"), expired.end());
}

TEST(SqlInventoryQuery, AWorkspaceRepositorysReadsTakeItsClock) {
  const SnapshotPtr shop = trickyShop();
  Workspace workspace(shop);
  // Late on the 30th UTC is already 1 December in Kathmandu.
  const DateTime now = DateTime::utc(2026, 11, 30, 19);
  SqliteRepositoryOptions options;
  options.clock = [now] { return now; };
  const SqliteBusinessRepository database(workspace.path(), kWorkspace, options);
  const IndexedInventoryRepository repository(database);
  const InventoryQuery query{{}, StockFilter::all, ExpiryFilter::expired, InventorySort::name, true, 0, 100};
  expectSamePage(repository.queryInventory(query).result(), repository.queryInventory(query, now).result());
  EXPECT_EQ(repository.loadInventoryWorkspace().result()->referenceDate(),
            repository.loadInventoryWorkspace(now).result()->referenceDate());
  EXPECT_EQ(repository.loadInventoryWorkspace().result()->referenceDate(), day(2026, 12, 1));
}

TEST(SqlInventoryQuery, TheWorkspaceIsTheSnapshotTheDashboardHolds) {
  Workspace workspace(builtInDemoSnapshot());
  const DateTime now = DateTime::utc(2026, 11, 10, 6);
  SqliteRepositoryOptions options;
  options.clock = [now] { return now; };
  SqliteBusinessRepository database(workspace.path(), kWorkspace, options);
  const IndexedInventoryRepository repository(database);
  // Read from the file while nothing is held, the held snapshot afterwards.
  const SnapshotPtr read = repository.loadInventoryWorkspace().result();
  const SnapshotPtr held = database.loadDashboard().result();
  // The pointers are compared by address, so two separate reads differ here even though their
  // records are equal, as checked further down.
  EXPECT_NE(read, held);
  EXPECT_EQ(repository.loadInventoryWorkspace().result(), held);
  EXPECT_TRUE(std::equal(read->medicines().begin(), read->medicines().end(), held->medicines().begin(),
                         held->medicines().end()));
  EXPECT_TRUE(
      std::equal(read->batches().begin(), read->batches().end(), held->batches().begin(), held->batches().end()));
  EXPECT_EQ(read->referenceDate(), held->referenceDate());
}

TEST(SqlInventoryQuery, ReadRefusesBeforeAndAfterOpening) {
  Workspace workspace(trickyShop());
  const QString path = workspace.path();
  expectFailure<ArgumentError>([] { readPage(QStringLiteral(":memory:"), "shop-1", "actor-1"); },
                               "Per-operation connections require a persistent file.");
  for (const auto& [shop, actor] : {std::pair{" ", "actor-1"}, std::pair{"shop-1", "\t"}}) {
    expectFailure<ArgumentError>([&] { readPage(path, shop, actor); },
                                 "An explicit shop and local actor are required.");
  }
  // No metadata and no bootstrap: readable.
  readPage(path, "shop-1", "actor-1");

  // A bootstrap row blocks the read until its status is ready, whereas having no row, as above,
  // does not. While the status is building, the file may hold just a part of the records.
  workspace.exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'building')");
  expectFailure<StateError>([&] { readPage(path, "shop-1", "actor-1"); },
                            "Bootstrap is not ready; partial inventory is unavailable.");
  workspace.exec("UPDATE bootstrap_state SET status='ready'");
  readPage(path, "shop-1", "actor-1");

  // Once stored, the shop id has to match the caller's and the time zone has to be Asia/Kathmandu.
  // The reads above passed while neither was stored.
  workspace.exec("INSERT INTO metadata(key,value) VALUES('shopId','shop-1'),('timezone','Asia/Kathmandu')");
  readPage(path, "shop-1", "actor-1");
  expectFailure<StateError>([&] { readPage(path, "shop-2", "actor-1"); }, "This database belongs to a different shop.");
  workspace.exec("UPDATE metadata SET value='Asia/Kolkata' WHERE key='timezone'");
  expectFailure<StateError>([&] { readPage(path, "shop-1", "actor-1"); },
                            "Changing shop timezone requires an explicit reporting migration.");
}

TEST(SqlInventoryQuery, FailuresArriveThroughTheFuture) {
  Workspace workspace(trickyShop());
  workspace.exec("INSERT INTO metadata(key,value) VALUES('shopId','shop-1')");
  const IndexedInventoryRepository other(workspace.path(), LocalWorkspace{"shop-2", "actor-1"});
  expectFailure<StateError>([&] { awaitResult(other.queryInventory(InventoryQuery{}, kNow)); },
                            "This database belongs to a different shop.");
  expectFailure<StateError>([&] { awaitResult(other.loadInventoryWorkspace(kNow)); },
                            "This database belongs to a different shop.");
}

TEST(SqlInventoryQuery, MistypedStoredBodiesFailTheRead) {
  // The row goes in by SQL with the number 5 as notes, where the decoder wants text. Changing just
  // that field to empty text makes the same row readable, so nothing else in it causes the
  // TypeError.
  Workspace workspace(trickyShop());
  // Sorted first by name, so it is on the page.
  workspace.exec(
      "INSERT INTO medicine(id,ordinal,body) VALUES('bad',99,'{\"id\":\"bad\",\"name\":\"AAA\","
      "\"generic\":\"\",\"manufacturer\":\"\",\"category\":\"\",\"notes\":5,"
      "\"currentSellingPriceMinor\":1,\"mrpMinor\":null,\"lowStockThreshold\":0,\"supplierId\":null}')");
  EXPECT_THROW(sqlPage(workspace.path(), InventoryQuery{}), TypeError);
  workspace.exec("UPDATE medicine SET body=json_set(body,'$.notes','') WHERE id='bad'");
  EXPECT_EQ(ids(sqlPage(workspace.path(), InventoryQuery{})).front(), "bad");

  // An expiry text that is no date-time fails the statement that reads it,
  // else the decoding of the page's batches.
  workspace.exec(
      "INSERT INTO batch(id,ordinal,body) VALUES('bad-batch',99,json_set((SELECT body FROM batch WHERE "
      "id='b01'),'$.id','bad-batch','$.medicineId','bad','$.batchNumber','X','$.expiresAt','soon'))");
  // Sorting by stock needs the expiry of the batches to tell sellable units, so the statement
  // itself meets 'soon' and fails. Sorting by name does not read that text until the page's
  // batches are decoded, hence the FormatError on the next check.
  const InventoryQuery byStock{{}, StockFilter::all, ExpiryFilter::all, InventorySort::availableStock, true, 0, 20};
  EXPECT_THROW(sqlPage(workspace.path(), byStock), sqlite::SqliteError);
  EXPECT_THROW(sqlPage(workspace.path(), InventoryQuery{}), FormatError);
}

TEST(SqlInventoryQuery, StoredBodiesNestedTooDeepFailTheReadWithTheirReason) {
  Workspace workspace(trickyShop());
  // 100 nested arrays, well past the 64 levels that the decoder accepts. As notes they are also of
  // the wrong type, yet the depth is what gets reported.
  const std::string notes = std::string(100, '[') + std::string(100, ']');
  workspace.exec(("INSERT INTO medicine(id,ordinal,body) VALUES('deep',99,'{\"id\":\"deep\",\"name\":\"AAA\","
                  "\"generic\":\"\",\"manufacturer\":\"\",\"category\":\"\",\"notes\":" +
                  notes +
                  ","
                  "\"currentSellingPriceMinor\":1,\"mrpMinor\":null,\"lowStockThreshold\":0,\"supplierId\":null}')")
                     .c_str());
  expectFailure<FormatError>([&] { sqlPage(workspace.path(), InventoryQuery{}); }, "JSON nests deeper than 64 levels.");
}

TEST(SqlInventoryQuery, WorkspaceHoldsTheCatalogueInStoredOrder) {
  Catalogue c(day(2026, 1, 1));
  c.medicine("m2", "Zinc", 100);
  c.medicine("m1", "Amla", 100);
  c.batch("b2", "m2", 4, day(2027, 1, 1));
  c.batch("b1", "m1", 0, day(2027, 1, 1));
  // build() replaces the medicines and batches but keeps what is set on data here. The opening
  // balance is stored with the rest and then left out of the inventory workspace, as the last
  // check shows.
  c.data.suppliers = {DemoSupplier{"s2", "Two"}, DemoSupplier{"s1", "One"}};
  c.data.openingBalances = {OpeningBalance{day(2025, 1, 1), "b2", 4, 50, "open"}};
  const SnapshotPtr shop = c.build();
  Workspace workspace(shop);

  const IndexedInventoryRepository repository(workspace.path(), kWorkspace);
  const SnapshotPtr catalogue = repository.loadInventoryWorkspace(kNow).result();
  EXPECT_EQ(catalogue->referenceDate(), kDay);
  EXPECT_TRUE(std::equal(catalogue->medicines().begin(), catalogue->medicines().end(), shop->medicines().begin(),
                         shop->medicines().end()));
  EXPECT_TRUE(std::equal(catalogue->batches().begin(), catalogue->batches().end(), shop->batches().begin(),
                         shop->batches().end()));
  EXPECT_TRUE(std::equal(catalogue->suppliers().begin(), catalogue->suppliers().end(), shop->suppliers().begin(),
                         shop->suppliers().end()));
  EXPECT_TRUE(catalogue->openingBalances().isEmpty());
}

}  // namespace sql_inventory_query_test
