/*
 * Checks what is derived for a single medicine: stock quantities, status, near-expiry batches,
 * histories and purchase rates. Most tests hand records to detailsOf, which sets the reference
 * date, builds the snapshot and returns the MedicineDetails to query; the batch status function is
 * tested directly. Dates compare by calendar day, so many fixtures carry a time of day that must
 * not change the answer. The fixtures also mix in records of another medicine, later dates or
 * unconfirmed entries to show which of them each query leaves out.
 */
#include "core/queries/medicine_details.h"

#include "core/records/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo {
namespace medicine_details_test {

// Reference day 2026-11-10; the near-expiry limit is 2027-02-10.
const DateTime kReference = DateTime::wallClock(2026, 11, 10, 9, 30);
const QString kMedicineId = QStringLiteral("medicine-1");

// The price of 250 is what the stock value test multiplies by, and the threshold is the medicine's
// own, separate from the one on each batch.
Medicine medicine(std::int64_t lowStockThreshold = 5) {
  Medicine m;
  m.id = kMedicineId;
  m.name = QStringLiteral("Paracetamol 500");
  m.currentSellingPriceMinor = 250;
  m.lowStockThreshold = lowStockThreshold;
  return m;
}

MedicineBatch batch(const QString& id, std::int64_t quantity, const DateTime& expiresAt,
                    const QString& medicineId = kMedicineId) {
  MedicineBatch b;
  b.id = id;
  b.medicineId = medicineId;
  b.batchNumber = id.toUpper();
  b.manufacturedAt = DateTime::utc(2025, 1, 1);
  b.expiresAt = expiresAt;
  b.quantity = quantity;
  // batchInventoryStatus receives only the batch and the date, so the low-stock limit it applies
  // is this one.
  b.lowStockThreshold = 5;
  return b;
}

const DateTime kFar = DateTime::utc(2028, 6, 30);
const DateTime kSoon = DateTime::utc(2026, 12, 15);
const DateTime kYesterday = DateTime::utc(2026, 11, 9);

// Overwrites any reference date in the data, so callers can leave it out. The data is taken by
// value, which lets a caller pass a copy and go on changing its own.
MedicineDetails detailsOf(SnapshotData data, std::int64_t lowStockThreshold = 5) {
  data.referenceDate = kReference;
  return MedicineDetails(medicine(lowStockThreshold), DashboardSnapshot::create(std::move(data)));
}

std::vector<std::string> idsOf(const QList<MedicineBatch>& batches) {
  std::vector<std::string> ids;
  for (const auto& b : batches) ids.push_back(b.id.toStdString());
  return ids;
}

template <typename Line>
std::vector<std::string> lineIds(const QList<Line>& lines) {
  std::vector<std::string> ids;
  for (const auto& line : lines) ids.push_back(line.id.toStdString());
  return ids;
}

// The order of the rules decides when several fit: an empty batch is out of stock even if expired,
// and expiry comes before low stock. Both ends of the near-expiry period belong to it, so today
// and 2027-02-10 count while 2027-02-11 does not. At the threshold of 5 a batch is low, at 6 it is
// in stock.
TEST(BatchInventoryStatus, FirstRuleThatApplies) {
  struct Case {
    const char* name;
    std::int64_t quantity;
    DateTime expiresAt;
    InventoryStatus expected;
  };
  const std::vector<Case> cases = {
      {"empty and expired", 0, kYesterday, InventoryStatus::outOfStock},
      {"expired yesterday", 50, kYesterday, InventoryStatus::expired},
      {"expires today", 50, DateTime::wallClock(2026, 11, 10, 0, 0), InventoryStatus::expiringSoon},
      {"expires on the limit", 50, DateTime::utc(2027, 2, 10), InventoryStatus::expiringSoon},
      {"at its threshold", 5, DateTime::utc(2027, 2, 11), InventoryStatus::lowStock},
      {"one above its threshold", 6, DateTime::utc(2027, 2, 11), InventoryStatus::inStock},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batchInventoryStatus(batch(QStringLiteral("b"), c.quantity, c.expiresAt), kReference), c.expected)
        << c.name;
  }
}

TEST(BatchInventoryStatus, LabelsAndNames) {
  const std::vector<std::pair<InventoryStatus, const char*>> labels = {
      {InventoryStatus::outOfStock, "Out of stock"},    {InventoryStatus::expired, "Expired"},
      {InventoryStatus::expiringSoon, "Expiring soon"}, {InventoryStatus::lowStock, "Low stock"},
      {InventoryStatus::inStock, "In stock"},
  };
  for (const auto& [status, text] : labels) EXPECT_EQ(label(status), QString::fromUtf8(text));
  EXPECT_EQ(toName(InventoryStatus::expiringSoon), QStringLiteral("expiringSoon"));
  EXPECT_EQ(toName(StockHistoryType::openingBalance), QStringLiteral("openingBalance"));
}

TEST(MedicineDetails, KeepsOnlyItsBatchesInIdOrder) {
  // A batch may have no medicine at all; it must be skipped without being taken for a match.
  MedicineBatch orphan = batch(QStringLiteral("a-orphan"), 3, kFar);
  orphan.medicineId.reset();
  const auto details = detailsOf(
      {.batches = {batch(QStringLiteral("c"), 1, kFar), batch(QStringLiteral("a"), 1, kFar),
                   batch(QStringLiteral("b"), 1, kFar, "medicine-2"), orphan, batch(QStringLiteral("B"), 1, kFar)}});
  // Ids compare by character code, so the capital B comes before the small a.
  EXPECT_EQ(idsOf(details.batches()), (std::vector<std::string>{"B", "a", "c"}));
}

TEST(MedicineDetails, QuantitiesCountOnlyUnexpiredStockAsSellable) {
  const auto details = detailsOf({.batches = {
                                      batch(QStringLiteral("fresh"), 10, kFar),
                                      batch(QStringLiteral("today"), 2, kReference),
                                      batch(QStringLiteral("old"), 4, kYesterday),
                                      batch(QStringLiteral("gone"), 0, kYesterday),
                                  }});
  // A batch can still be sold on its expiry day, hence 10 + 2. The 4 expired units count as
  // physical stock but are neither sellable nor part of the stock value.
  EXPECT_EQ(details.sellableQuantity(), 12);
  EXPECT_EQ(details.physicalQuantity(), 16);
  EXPECT_EQ(details.expiredQuantity(), 4);
  EXPECT_EQ(details.retailStockValueMinor(), 12 * 250);
}

TEST(MedicineDetails, LowStockNeedsSomeSellableStockUpToTheThreshold) {
  struct Case {
    std::int64_t sellable;
    bool expected;
  };
  // With nothing sellable the medicine is out of stock, not low. The 9 expired units are there to
  // catch a wrong count: if they were included, 1 sellable unit would look like 10 and pass the
  // threshold.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{5, true}, Case{6, false}}) {
    const auto details = detailsOf(
        {.batches = {batch(QStringLiteral("a"), c.sellable, kFar), batch(QStringLiteral("x"), 9, kYesterday)}});
    EXPECT_EQ(details.isLowStock(), c.expected) << c.sellable;
  }
}

TEST(MedicineDetails, PrimaryStatusFollowsTheFirstRule) {
  struct Case {
    const char* name;
    QList<MedicineBatch> batches;
    InventoryStatus expected;
  };
  // Here one batch decides for the whole medicine: 3 expired units outrank 100 fresh ones, so the
  // expired stock is not hidden. Batches with no units are ignored in the expiry rules.
  const std::vector<Case> cases = {
      {"no batches", {}, InventoryStatus::outOfStock},
      {"only empty batches", {batch("a", 0, kFar)}, InventoryStatus::outOfStock},
      {"expired units beside fresh ones", {batch("a", 3, kYesterday), batch("b", 100, kFar)}, InventoryStatus::expired},
      {"an empty expired batch does not count",
       {batch("a", 0, kYesterday), batch("b", 100, kFar)},
       InventoryStatus::inStock},
      {"near expiry beats low stock", {batch("a", 2, kSoon)}, InventoryStatus::expiringSoon},
      {"empty near-expiry batch does not count",
       {batch("a", 0, kSoon), batch("b", 2, kFar)},
       InventoryStatus::lowStock},
      {"plenty", {batch("a", 6, kFar)}, InventoryStatus::inStock},
  };
  for (const Case& c : cases) {
    const auto details = detailsOf({.batches = c.batches});
    EXPECT_EQ(details.primaryStatus(), c.expected) << c.name;
    EXPECT_EQ(details.primaryStatusLabel(), label(c.expected)) << c.name;
  }
}

TEST(MedicineDetails, NearExpiryBatchesInExpiryOrder) {
  // d expires on the last day of the period and is kept, while e is one day past it. b has no
  // units and f has already expired.
  const auto details = detailsOf({.batches = {
                                      batch(QStringLiteral("d"), 1, DateTime::utc(2027, 2, 10)),
                                      batch(QStringLiteral("c"), 1, kSoon),
                                      batch(QStringLiteral("a"), 1, DateTime::utc(2026, 12, 15, 18)),
                                      batch(QStringLiteral("b"), 0, kSoon),
                                      batch(QStringLiteral("e"), 1, DateTime::utc(2027, 2, 11)),
                                      batch(QStringLiteral("f"), 1, kYesterday),
                                  }});
  // a expires at 18:00 and c at midnight of the same day. The time is ignored, so the id decides
  // and a comes first.
  EXPECT_EQ(idsOf(details.nearExpiryBatches()), (std::vector<std::string>{"a", "c", "d"}));
}

// Stock that can be sold wins over expired stock, even when the expired batch has the earlier
// date. If only expired units are left, the earliest expiry is chosen, so y from September comes
// before x from October. Empty batches are never chosen, and when there is nothing else the result
// is empty.
TEST(MedicineDetails, NearestRelevantBatch) {
  struct Case {
    const char* name;
    QList<MedicineBatch> batches;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"sellable before an earlier expired one",
       {batch("old", 5, kYesterday), batch("far", 1, kFar), batch("soon", 1, kSoon)},
       "soon"},
      {"same day falls to the id", {batch("z", 1, kSoon), batch("m", 1, kSoon)}, "m"},
      {"only expired stock",
       {batch("x", 2, DateTime::utc(2026, 10, 1)), batch("y", 2, DateTime::utc(2026, 9, 1)), batch("e", 0, kFar)},
       "y"},
      {"only empty batches", {batch("e", 0, kFar)}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto nearest = detailsOf({.batches = c.batches}).nearestRelevantBatch();
    // Stops the test on a mismatch, because the lines below read both optionals once nearest has a
    // value.
    ASSERT_EQ(nearest.has_value(), c.expected.has_value()) << c.name;
    if (nearest) {
      EXPECT_EQ(nearest->id.toStdString(), *c.expected) << c.name;
    }
  }
}

// An opening balance has no id of its own; the history names it by its position in the snapshot's
// list, as in opening-0.
OpeningBalance opening(const QString& batchId, std::int64_t quantity, const DateTime& date,
                       std::optional<std::int64_t> rate = std::nullopt) {
  return {date, batchId, quantity, rate, QStringLiteral("Opening stock")};
}

// The quantity is signed and is added to the balance as it stands, so sales are passed as negative
// numbers. The reference is built from the id, which lets a sale with the same invoice text be
// matched to its movement.
StockMovement movement(const QString& id, const QString& batchId, MovementKind kind, std::int64_t quantity,
                       const DateTime& date, ConfirmationStatus status = ConfirmationStatus::confirmed) {
  StockMovement m;
  m.id = id;
  m.batchId = batchId;
  m.medicineId = kMedicineId;
  m.kind = kind;
  m.quantity = quantity;
  m.date = date;
  m.reference = QStringLiteral("ref-") + id;
  m.status = status;
  return m;
}

TEST(MedicineDetails, HistoryListsNewestFirstWithTheBalanceAfterEachEntry) {
  const auto details = detailsOf({
      .batches = {batch(QStringLiteral("b1"), 7, kFar)},
      .stockMovements = {movement(QStringLiteral("m1"), QStringLiteral("b1"), MovementKind::sale, -3,
                                  DateTime::wallClock(2026, 10, 2, 15, 30))},
      .openingBalances = {opening(QStringLiteral("b1"), 10, DateTime::utc(2026, 10, 1))},
  });
  // The list runs newest first, but the balance accumulates from the oldest entry: 10 after the
  // opening, then 10 - 3 = 7. Dates are cut to the day, so 15:30 does not appear.
  const QList<StockHistoryEntry> expected = {
      {QStringLiteral("m1"), DateTime::utc(2026, 10, 2), StockHistoryType::sale, -3, 7, QStringLiteral("ref-m1"),
       QStringLiteral("b1")},
      {QStringLiteral("opening-0"), DateTime::utc(2026, 10, 1), StockHistoryType::openingBalance, 10, 10,
       QStringLiteral("Opening stock"), QStringLiteral("b1")},
  };
  EXPECT_EQ(details.history(), expected);
}

TEST(MedicineDetails, HistoryOrdersADayOpeningsFirstThenByIdAndSkipsOthers) {
  const DateTime day = DateTime::utc(2026, 10, 5);
  // Skipped are the pending purchase, everything on 2026-11-11 and the opening of the other
  // medicine's batch. The movement at 23:59 on the reference day is kept although the reference
  // time is 09:30.
  const auto details = detailsOf({
      .batches = {batch(QStringLiteral("b1"), 1, kFar), batch(QStringLiteral("b2"), 1, kFar),
                  batch(QStringLiteral("x"), 1, kFar, QStringLiteral("medicine-2"))},
      .stockMovements = {movement(QStringLiteral("m2"), QStringLiteral("b1"), MovementKind::adjustment, -1, day),
                         movement(QStringLiteral("m1"), QStringLiteral("b2"), MovementKind::purchase, 5, day),
                         movement(QStringLiteral("p"), QStringLiteral("b1"), MovementKind::purchase, 9, day,
                                  ConfirmationStatus::pending),
                         movement(QStringLiteral("later"), QStringLiteral("b1"), MovementKind::sale, -1,
                                  DateTime::utc(2026, 11, 11)),
                         movement(QStringLiteral("today"), QStringLiteral("b1"), MovementKind::sale, -2,
                                  DateTime::wallClock(2026, 11, 10, 23, 59))},
      .openingBalances = {opening(QStringLiteral("x"), 50, day),
                          opening(QStringLiteral("b2"), 4, DateTime::utc(2026, 10, 5, 23)),
                          opening(QStringLiteral("b1"), 1, DateTime::utc(2026, 11, 11))},
  });
  std::vector<std::string> ids;
  std::vector<std::int64_t> balances;
  std::vector<StockHistoryType> types;
  for (const auto& entry : details.history()) {
    ids.push_back(entry.id.toStdString());
    balances.push_back(entry.balance);
    types.push_back(entry.type);
  }
  // opening-1 keeps its position in the full list, where opening-0 belongs to the other medicine.
  // It is dated 23:00 and still counts before the movements at midnight, because openings come
  // first within a day.
  EXPECT_EQ(ids, (std::vector<std::string>{"today", "m2", "m1", "opening-1"}));
  // One balance runs across both batches of the medicine. From the oldest entry it goes 4, 4 + 5 =
  // 9, 9 - 1 = 8 and 8 - 2 = 6.
  EXPECT_EQ(balances, (std::vector<std::int64_t>{6, 8, 9, 4}));
  EXPECT_EQ(types, (std::vector<StockHistoryType>{StockHistoryType::sale, StockHistoryType::adjustment,
                                                  StockHistoryType::purchase, StockHistoryType::openingBalance}));
}

// A day's sales the service accepted share midnight: their movements list as the service issued the sales,
// newest first; what it did not issue keeps the order by id, as every movement of the demo and local modes does.
TEST(MedicineDetails, HistoryOrdersADaysIssuedSalesAsTheServiceIssuedThem) {
  const DateTime day = DateTime::utc(2026, 10, 5);
  SnapshotData data{.batches = {batch(QStringLiteral("b1"), 1, kFar)},
                    .openingBalances = {opening(QStringLiteral("b1"), 20, day)}};
  // Movement ids against the serials: c is issued first, a last.
  const std::pair<const char*, int> sold[] = {{"a", 3}, {"c", 1}, {"b", 2}};
  // The list order a, c, b differs from the id order a, b, c and from the serial order c, b, a, so
  // each of the three ways of sorting gives its own result below.
  for (const auto& [id, serial] : sold) {
    Sale sale;
    sale.id = QStringLiteral("sale-") + QLatin1String(id);
    // The invoice equals the reference that movement() builds for this id. The ids of the sale and
    // of the movement differ, so this text is what connects them.
    sale.invoice = QStringLiteral("ref-") + QLatin1String(id);
    sale.date = day;
    sale.invoiceSerial = serial;
    sale.fiscalYear = QStringLiteral("2026/27");
    // Pads the serial with zeros to six digits, so serial 3 gives INV-2026/27-000003.
    sale.invoiceNumber = QStringLiteral("INV-2026/27-%1").arg(serial, 6, 10, QLatin1Char('0'));
    data.sales.append(sale);
    // Each sale removes as many units as its serial, so a changed order shows in the balances and
    // not only in the ids.
    data.stockMovements.append(movement(QLatin1String(id), QStringLiteral("b1"), MovementKind::sale, -serial, day));
  }
  data.stockMovements.append(
      movement(QStringLiteral("adjusted"), QStringLiteral("b1"), MovementKind::adjustment, -1, day));
  // Takes its own copy of the data, because the same data is changed and queried again further
  // down.
  const auto historyOf = [](SnapshotData snapshot) {
    std::vector<std::string> entries;
    for (const auto& entry : detailsOf(std::move(snapshot)).history()) {
      entries.push_back(entry.id.toStdString() + " " + std::to_string(entry.balance));
    }
    return entries;
  };
  // Read from the end: 20, then c takes 1, b takes 2 and a takes 3, leaving 14. The adjustment has
  // no serial and comes after the issued sales of the day, leaving 13.
  EXPECT_EQ(historyOf(data), (std::vector<std::string>{"adjusted 13", "a 14", "b 17", "c 19", "opening-0 20"}));
  // A signed-in replica holds the movements as the journal brought them: the later in the list is the newer.
  SnapshotData replica = data;
  replica.inJournalOrder = true;
  // The movements now apply as they stand in the list, a, c, b and then the adjustment, and the
  // serials no longer matter: 20 - 3 = 17, 16, 14, 13.
  EXPECT_EQ(historyOf(replica), (std::vector<std::string>{"adjusted 13", "b 14", "c 16", "a 17", "opening-0 20"}));

  // Takes away what marks a sale as issued, so the same movements fall back to the order by id.
  for (qsizetype i = 0; i < data.sales.size(); ++i) {
    Sale unnumbered = data.sales.at(i);
    unnumbered.invoiceSerial.reset();
    unnumbered.fiscalYear.reset();
    unnumbered.invoiceNumber.reset();
    data.sales.replace(i, unnumbered);
  }
  // By id the adjustment falls between a and b: 20 - 3 = 17, 16, 14, 13. The final balance is the
  // same in all three orders, since only the steps between change.
  EXPECT_EQ(historyOf(data), (std::vector<std::string>{"c 13", "b 14", "adjusted 16", "a 17", "opening-0 20"}));
}

TransactionLine line(const QString& id, const QString& medicineId, const DateTime& date, std::int64_t unitPrice = 100,
                     ConfirmationStatus status = ConfirmationStatus::confirmed) {
  TransactionLine l;
  l.id = id;
  l.medicineId = medicineId;
  l.date = date;
  l.quantity = 1;
  l.unitPriceMinor = unitPrice;
  l.status = status;
  return l;
}

TEST(MedicineDetails, SalesAndPurchaseHistoriesNewestDayFirstThenLineId) {
  const DateTime day1 = DateTime::utc(2026, 10, 1);
  const DateTime day2 = DateTime::wallClock(2026, 10, 2, 8);
  // Sale and purchase lines extend TransactionLine with one optional value, left empty here, so
  // one helper can build both kinds.
  const auto saleOf = [](TransactionLine l) { return SaleLine{l, std::nullopt}; };
  const auto purchaseOf = [](TransactionLine l) { return PurchaseLine{l, std::nullopt}; };
  const auto details = detailsOf({
      .saleLines = {saleOf(line("s-b", kMedicineId, day1)), saleOf(line("s-z", kMedicineId, day2)),
                    saleOf(line("s-a", kMedicineId, DateTime::utc(2026, 10, 1, 20), 100, ConfirmationStatus::rejected)),
                    saleOf(line("s-other", QStringLiteral("medicine-2"), day2)),
                    saleOf(line("s-future", kMedicineId, DateTime::utc(2026, 11, 11)))},
      .purchaseLines = {purchaseOf(line("p-1", kMedicineId, day1)), purchaseOf(line("p-2", kMedicineId, day2))},
  });
  // The rejected line s-a is listed, since these histories do not filter by status. The other
  // medicine's line and the one after the reference day are left out. Days run newest first, while
  // ids within a day run upwards.
  EXPECT_EQ(lineIds(details.salesHistory()), (std::vector<std::string>{"s-z", "s-a", "s-b"}));
  EXPECT_EQ(lineIds(details.purchaseHistory()), (std::vector<std::string>{"p-2", "p-1"}));

  // A signed-in replica's lines of one day list the latest the journal brought first.
  const auto replica = detailsOf({
      .purchaseLines = {purchaseOf(line("p-1", kMedicineId, day1)), purchaseOf(line("p-3", kMedicineId, day1)),
                        purchaseOf(line("p-2", kMedicineId, day1))},
      .inJournalOrder = true,
  });
  EXPECT_EQ(lineIds(replica.purchaseHistory()), (std::vector<std::string>{"p-2", "p-3", "p-1"}));
}

TEST(MedicineDetails, PurchaseRateRange) {
  const DateTime day = DateTime::utc(2026, 10, 1);
  const auto purchaseOf = [](TransactionLine l) { return PurchaseLine{l, std::nullopt}; };
  const QList<MedicineBatch> batches = {batch(QStringLiteral("b1"), 1, kFar),
                                        batch(QStringLiteral("x"), 1, kFar, "medicine-2")};

  // With no rate to report the range is empty, not a range of zeros.
  EXPECT_EQ(detailsOf({.batches = batches}).purchaseRateRange(), std::nullopt);

  // The range takes the lowest and highest of the confirmed purchase prices and the opening rates,
  // here 90 and 120. Each price that must be skipped is below 90, so letting in a pending, later
  // or foreign record would lower the minimum and fail the test. An opening without a rate adds
  // nothing. Openings carry no medicine id, so the one for x is ruled out through its batch.
  const auto details = detailsOf({
      .batches = batches,
      .purchaseLines = {purchaseOf(line("p1", kMedicineId, day, 120)),
                        purchaseOf(line("p2", kMedicineId, day, 10, ConfirmationStatus::pending)),
                        purchaseOf(line("p3", kMedicineId, DateTime::utc(2026, 12, 1), 5)),
                        purchaseOf(line("p4", QStringLiteral("medicine-2"), day, 1))},
      .openingBalances = {opening(QStringLiteral("b1"), 5, day, 90), opening(QStringLiteral("b1"), 5, day),
                          opening(QStringLiteral("b1"), 5, DateTime::utc(2026, 11, 11), 7),
                          opening(QStringLiteral("x"), 5, day, 2)},
  });
  EXPECT_EQ(details.purchaseRateRange(), (UnitPriceRange{90, 120}));

  // An opening rate is enough without any purchase, and a single rate is both ends of the range.
  const auto openingOnly =
      detailsOf({.batches = batches, .openingBalances = {opening(QStringLiteral("b1"), 5, day, 40)}});
  EXPECT_EQ(openingOnly.purchaseRateRange(), (UnitPriceRange{40, 40}));
}

}  // namespace medicine_details_test
}  // namespace carvelo
