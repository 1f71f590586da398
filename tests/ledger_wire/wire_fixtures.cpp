/*
 * Supplies the replica and the wire records that the ledger wire tests share. FakeReplica keeps
 * aliases between local and global ids in memory, fixtureReplica fills it with a small ledger, and
 * wireRecord builds one service record for a collection from those ids. acceptedEntry wraps such
 * records as the effects of an accepted operation. A replica must be filled before records are
 * built from it, because the records refer to each other through its global ids.
 */
#include "wire_fixtures.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/uuid.h"

namespace carvelo::wire::testing {
namespace {

// Aliases of all collections share one map, so the key needs the collection as well: sale-1 exists
// under both sales and reminders.
QString pair(QStringView collection, const QString& id) { return collection.toString() + u'\n' + id; }

}  // namespace

QString FakeReplica::add(const QString& collection, const QString& localId, std::optional<std::int64_t> ordinal,
                         std::optional<QString> global) {
  // Without a given global id, one is derived from the device id and the text collection:localId,
  // for instance medicines:medicine:1, so it is the same on each run. kDeviceId must be a valid
  // UUID for this.
  const QString id = global.value_or(uuidV5(QString::fromLatin1(kDeviceId), collection + u':' + localId));
  globalByLocal_.insert(pair(collection, localId), id);
  localByGlobal_.insert(pair(collection, id), localId);
  // Stored under the global id, because ordinal is asked with that one. A record added without an
  // ordinal has no entry, which differs from ordinal 0.
  if (ordinal) ordinals_.insert(pair(collection, id), *ordinal);
  return id;
}

QString FakeReplica::local(QStringView collection, const QString& globalId) const {
  const auto found = localByGlobal_.constFind(pair(collection, globalId));
  // An unknown reference throws here; the normalization test for a missing medicine expects the
  // sentence of this error.
  if (found == localByGlobal_.constEnd()) throw remoteDependencyUnavailable(collection, globalId);
  return *found;
}

std::optional<std::int64_t> FakeReplica::ordinal(QStringView collection, const QString& globalId) const {
  const auto found = ordinals_.constFind(pair(collection, globalId));
  // Not an error: records without a position are normal, so the caller decides what a missing
  // ordinal means.
  if (found == ordinals_.constEnd()) return std::nullopt;
  return *found;
}

QString FakeReplica::globalId(QStringView collection, const QString& localId) const {
  const auto found = globalByLocal_.constFind(pair(collection, localId));
  if (found == globalByLocal_.constEnd()) {
    // Names both parts, so a mistyped fixture id can be found from the message.
    throw StateError("Missing global alias for " + collection.toString() + "/" + localId + ".");
  }
  return *found;
}

std::optional<std::int64_t> FakeReplica::expenseIndex(const QString& expenseLocalId) const {
  // Looked up by local id, while ordinal takes the global id. The two numbers can differ for the
  // same expense.
  const auto found = expenseIndices.constFind(expenseLocalId);
  if (found == expenseIndices.constEnd()) return std::nullopt;
  return *found;
}

std::optional<Json> FakeReplica::storedRecord(QStringView collection, const QString& localId) const {
  // Keys here join collection and local id with a colon, not with the newline that pair uses, so a
  // test that fills stored must use the same form.
  const auto found = stored.constFind(collection.toString() + u':' + localId);
  if (found == stored.constEnd()) return std::nullopt;
  return *found;
}

std::optional<QString> FakeReplica::ledgerMapValue(QStringView kind, const QString& key) const {
  // The key is the kind, a colon and the entry's key: kind expenseLabels with key 2 looks up
  // expenseLabels:2.
  const auto found = ledgerMaps.constFind(kind.toString() + u':' + key);
  if (found == ledgerMaps.constEnd()) return std::nullopt;
  return *found;
}

FakeReplica fixtureReplica() {
  FakeReplica replica;
  replica.add("parties", "supplier-1");
  replica.add("parties", "customer-1");
  // A derived customer id is the same locally and on the wire, so it is given explicitly instead
  // of being hashed. UmFt encodes Ram, the customer of the sale record.
  replica.add("parties", "legacy-customer:UmFt", {}, QString("legacy-customer:UmFt"));
  replica.add("medicines", "medicine:1");
  replica.add("batches", "batch:1");
  replica.add("openingBalances", "opening_stock:0", 0);
  for (const QString sale : {"sale-1", "sale-2"}) {
    const QString global = replica.add("sales", sale);
    // A reminder shares the global id of its sale. Left to the default, it would hash
    // reminders:sale-1 and get a different id, and the reminder record built from the sale's id
    // would not resolve.
    replica.add("reminders", sale, {}, global);
  }
  replica.add("saleLines", "line-1");
  replica.add("purchases", "purchase-1");
  replica.add("purchaseLines", "pline-1");
  replica.add("stockMovements", "move-1");
  replica.add("stockMovements", "move-2");
  replica.add("stockMovements", "move-3");
  replica.add("payments", "pay-1");
  replica.add("payments", "pay-2");
  replica.add("receipts", "receipt:0", 0);
  replica.add("returns", "return-1");
  replica.add("returns", "return-2");
  replica.add("expenses", "expense:2", 2);
  // The local ordinal is 2 but the service's index is 7, so code that mixes the two up gives a
  // visibly wrong number.
  replica.expenseIndices.insert("expense:2", 7);
  replica.add("reversals", "reversal-1");
  replica.add("preferences", "shop", {}, QString("shop"));
  return replica;
}

// Returns a fresh record for each of the sixteen collections; tests may change their copy freely.
// The ids most records share are looked up before the branches, whichever collection is asked for.
Json wireRecord(const FakeReplica& r, const QString& collection) {
  const auto g = [&r](const char* c, const char* id) { return toStd(r.g(c, id)); };
  const std::string supplier = g("parties", "supplier-1");
  const std::string medicine = g("medicines", "medicine:1");
  const std::string batch = g("batches", "batch:1");
  const std::string sale = g("sales", "sale-1");
  const std::string purchase = g("purchases", "purchase-1");
  const std::string line = g("saleLines", "line-1");
  const std::string expense = g("expenses", "expense:2");
  Json record;
  if (collection == kMedicines) {
    // Key members such as nameKey repeat the readable text in lower case; the batch, party and
    // invoice records do the same.
    record = {{"id", medicine},
              {"name", "Paracetamol"},
              {"generic", ""},
              {"manufacturer", ""},
              {"category", ""},
              {"mrpMinor", 160},
              {"currentSellingPriceMinor", 150},
              {"lowStockThreshold", 5},
              {"supplierId", supplier},
              {"notes", ""},
              {"nameKey", "paracetamol"},
              {"mrpPrice", {{"originalMinor", 100}, {"currency", "INR"}, {"rateVersion", 1}}}};
  } else if (collection == kBatches) {
    record = {{"id", batch},
              {"medicineId", medicine},
              {"medicineName", "Paracetamol"},
              {"batchNumber", "B-1"},
              {"numberKey", "b-1"},
              {"manufacturedAt", "2025-01-01"},
              {"expiresAt", "2027-01-31"},
              {"quantity", 97},
              {"lowStockThreshold", 5},
              {"supplierId", supplier},
              {"purchaseRateMinor", 100}};
  } else if (collection == kOpeningBalances) {
    record = {{"id", g("openingBalances", "opening_stock:0")},
              {"batchId", batch},
              {"date", "2026-01-01"},
              {"quantity", 10},
              {"purchaseRateMinor", 100},
              {"reference", "Opening"}};
  } else if (collection == kParties) {
    record = {{"id", supplier}, {"name", "Himal Pharma"}, {"kind", "supplier"},
              {"phone", ""},    {"address", ""},          {"nameKey", "himal pharma"}};
  } else if (collection == kSales) {
    // The amounts agree: 900 after a discount of 100 means 1000 before it, and 1000 basis points
    // of that are 100. The customer id encodes the name Ram, so the sale counts as naming its
    // derived customer.
    record = {{"id", sale},
              {"invoice", "S-1"},
              {"invoiceKey", "s-1"},
              {"date", "2026-03-01"},
              {"totalMinor", 900},
              {"paidMinor", 900},
              {"discountMinor", 100},
              {"customer", "Ram"},
              {"customerId", "legacy-customer:UmFt"},
              {"discountBasisPoints", 1000}};
  } else if (collection == kPurchases) {
    // Half of the total is paid, and the payment record below carries the same 500 for this
    // purchase.
    record = {{"id", purchase},       {"invoice", "P-1"},    {"invoiceKey", "p-1"},
              {"date", "2026-03-01"}, {"totalMinor", 1000},  {"paidMinor", 500},
              {"discountMinor", 0},   {"customer", nullptr}, {"customerId", nullptr}};
  } else if (collection == kSaleLines || collection == kPurchaseLines) {
    const bool sold = collection == kSaleLines;
    // Both kinds of line share one shape and differ in ids and numbers. The sold line totals 3 ×
    // 250 − 50 = 700, the purchased one 10 × 100 = 1000.
    record = {{"id", sold ? line : g("purchaseLines", "pline-1")},
              {"invoiceId", sold ? sale : purchase},
              {"reference", sold ? "S-1" : "P-1"},
              {"date", "2026-03-01"},
              {"medicineId", medicine},
              {"batchId", batch},
              {"supplierId", supplier},
              {"quantity", sold ? 3 : 10},
              {"unitPriceMinor", sold ? 250 : 100},
              {"discountMinor", sold ? 50 : 0},
              {"totalMinor", sold ? 700 : 1000},
              {"status", "confirmed"}};
  } else if (collection == kStockMovements) {
    // Goods leaving stock have a negative quantity: -3 matches the three units of the sale line
    // named in lineId.
    record = {{"id", g("stockMovements", "move-1")},
              {"date", "2026-03-01"},
              {"reference", "S-1"},
              {"medicineId", medicine},
              {"batchId", batch},
              {"kind", "sale"},
              {"lineId", line},
              {"unitPriceMinor", 250},
              {"quantity", -3},
              {"status", "confirmed"}};
  } else if (collection == kPayments) {
    record = {{"id", g("payments", "pay-1")}, {"partyId", supplier},  {"invoiceId", purchase},
              {"amountMinor", 500},           {"date", "2026-03-01"}, {"kind", "supplier"}};
  } else if (collection == kReceipts) {
    record = {{"id", g("receipts", "receipt:0")}, {"saleId", sale}, {"date", "2026-03-01"}, {"amountMinor", 900}};
  } else if (collection == kReturns) {
    // A customer return refers to the sale and its line, and has no supplier. One unit at the
    // line's price of 250 gives the amount. A test that sets the kind to supplier must replace
    // lineId and invoiceId too.
    record = {{"id", g("returns", "return-1")},
              {"lineId", line},
              {"medicineId", medicine},
              {"batchId", batch},
              {"invoiceId", sale},
              {"supplierId", nullptr},
              {"kind", "customer"},
              {"quantity", 1},
              {"amountMinor", 250},
              {"cashMinor", 0},
              {"date", "2026-03-02"},
              {"restocked", true},
              {"reason", "Damaged"}};
  } else if (collection == kExpenses) {
    // index is the service's number, not the 2 in the local id. Category and description together
    // make the local label Rent · March.
    record = {{"id", expense},       {"index", 7},         {"date", "2026-03-01"},
              {"amountMinor", 1200}, {"category", "Rent"}, {"description", "March"}};
  } else if (collection == kReversals) {
    record = {{"id", g("reversals", "reversal-1")},
              {"expenseId", expense},
              {"expenseIndex", 7},
              {"amountMinor", 1200},
              {"date", "2026-03-02"},
              {"reason", "Duplicate"}};
  } else if (collection == kPreferences) {
    record = {{"id", "shop"}, {"values", {{"clinicName", "Care"}}}};
  } else if (collection == kReminders) {
    // The reminder's own id and its saleId are the same global id, matching the alias in
    // fixtureReplica.
    record = {{"id", sale}, {"saleId", sale}, {"status", "Contacted"}};
  }
  // A name that matches no branch leaves the record null, so reading its id, as acceptedEntry
  // does, throws.
  return record;
}

Json acceptedEntry(const FakeReplica& replica, const QStringList& collections) {
  // Starts as an array so that an empty list of collections gives [] and not null.
  Json effects = Json::array();
  for (const QString& collection : collections) {
    const Json record = wireRecord(replica, collection);
    effects.push_back(
        {{"collection", toStd(collection)}, {"recordId", record.at("id")}, {"version", 1}, {"record", record}});
  }
  // The operation is a sale.confirm with an empty command whatever collections are asked for, so
  // it need not fit the effects. The acceptance repeats the operation's occurredAt and
  // businessDate. 10:00:01 UTC is 15:45:01 in Kathmandu, still 1 March, so the accepted business
  // date is the same day.
  return {{"status", "accepted"},
          {"operation",
           {{"type", "ledger.commit.v2"},
            {"payload",
             {{"contractVersion", 2},
              {"commandType", "sale.confirm"},
              {"command", Json::object()},
              {"identities", Json::object()},
              {"expectedVersions", Json::object()},
              {"occurredAt", "2026-03-01T10:00:00.000Z"},
              {"businessDate", "2026-03-01"}}}}},
          {"reviewRequired", false},
          {"acceptance",
           {{"acceptedAt", "2026-03-01T10:00:01.000Z"},
            {"timezone", "Asia/Kathmandu"},
            {"acceptedBusinessDate", "2026-03-01"},
            {"occurredAt", "2026-03-01T10:00:00.000Z"},
            {"businessDate", "2026-03-01"}}},
          {"effects", effects}};
}

}  // namespace carvelo::wire::testing
