/*
 * Tests that applying a command to a snapshot gives a new snapshot whose index, taken over from
 * the one before, matches an index built from scratch. A shop with long lists is built first, then
 * a chain of writes runs on it, each starting from the previous result, with the index parts
 * compared after each step. Other tests cover replayed and reused keys, clashing invoices and ids,
 * stock history that does not add up, and several threads using one snapshot at once.
 */
#include "core/engine/apply_command.h"

#include "core/engine/engine_rules.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace carvelo {
namespace apply_command_test {

using testing::day;
using testing::expectRefusal;
using testing::TradeWorld;

// Keyed by plain text so that a failure prints readably.
using Flat = std::map<std::string, std::int64_t>;

// Turns an index map into text keys and 64-bit numbers, using text for the key and number for the
// value. Two keys with the same text would overwrite each other and could hide a difference, so
// text must give each key its own spelling.
template <typename Map, typename Text, typename Number>
Flat flatten(const Map& map, Text text, Number number) {
  Flat flat;
  map.forEach([&](const auto& key, const auto& value) { flat[text(key).toStdString()] = number(value); });
  return flat;
}

QString same(const QString& text) { return text; }
// The bar keeps apart pairs that would otherwise join to the same text: (a, bc) gives a|bc and
// (ab, c) gives ab|c.
QString pairText(const std::pair<QString, QString>& key) { return key.first + u'|' + key.second; }
// Exact only while the value fits in 64 bits, as the small amounts in these tests do.
std::int64_t wide(Int128 value) { return static_cast<std::int64_t>(value); }
std::int64_t plain(qsizetype value) { return value; }

Flat idsOf(const SnapshotIndex::Ids& ids) { return flatten(ids.positions, same, plain); }

// Spreads each purchase over three entries, ending in t for the total, p for the paid and c for
// the credited amount, such as s1|old-purchase-3|t. A supplier key whose first part is false is
// shown as a dash.
Flat purchaseLedgerOf(const SnapshotIndex& index) {
  Flat flat;
  index.purchaseLedger().bySupplier.forEach([&](const auto& supplier, const auto& purchases) {
    purchases.forEach([&](const QString& purchaseId, const auto& amounts) {
      const QString key = (supplier.first ? supplier.second : QStringLiteral("-")) + u'|' + purchaseId + u'|';
      flat[(key + u't').toStdString()] = wide(amounts.total);
      flat[(key + u'p').toStdString()] = wide(amounts.paid);
      flat[(key + u'c').toStdString()] = wide(amounts.credited);
    });
  });
  return flat;
}

// Every part of the snapshot's index, taken over from earlier snapshots,
// equals the part built fresh from a copy of the same records.
void expectIndexAgreesWithFresh(const DashboardSnapshot& derived) {
  const DashboardSnapshot fresh(derived);
  const SnapshotIndex& a = derived.index();
  const SnapshotIndex& b = fresh.index();
  EXPECT_EQ(flatten(a.stock(), same, wide), flatten(b.stock(), same, wide));
  const std::pair<const SnapshotIndex::Ids& (SnapshotIndex::*)() const, const char*> ids[] = {
      {&SnapshotIndex::saleIds, "sales"},          {&SnapshotIndex::purchaseIds, "purchases"},
      {&SnapshotIndex::batchIds, "batches"},       {&SnapshotIndex::medicineIds, "medicines"},
      {&SnapshotIndex::saleLineIds, "sale lines"}, {&SnapshotIndex::purchaseLineIds, "lines"},
      {&SnapshotIndex::movementIds, "movements"},
  };
  for (const auto& [part, name] : ids) {
    EXPECT_EQ(idsOf((a.*part)()), idsOf((b.*part)())) << name;
    EXPECT_EQ((a.*part)().duplicates, (b.*part)().duplicates) << name;
  }
  EXPECT_EQ(flatten(a.saleInvoiceKeys(), same, plain), flatten(b.saleInvoiceKeys(), same, plain));
  EXPECT_EQ(flatten(a.purchaseInvoiceKeys(), same, plain), flatten(b.purchaseInvoiceKeys(), same, plain));
  EXPECT_EQ(flatten(a.batchNumberKeys(), pairText, plain), flatten(b.batchNumberKeys(), pairText, plain));
  // Only the number of names under each key is compared, not the names themselves.
  const auto names = [](const QList<QString>& list) { return list.size(); };
  EXPECT_EQ(flatten(a.medicineNames(), same, names), flatten(b.medicineNames(), same, names));
  EXPECT_EQ(a.batchFacts().history, b.batchFacts().history);
  EXPECT_EQ(a.batchFacts().medicine, b.batchFacts().medicine);
  std::map<std::string, std::vector<qsizetype>> customersA, customersB;
  a.customerSales().forEach([&](const QString& id, const auto& at) {
    customersA[id.toStdString()] = {at.begin(), at.end()};
  });
  b.customerSales().forEach([&](const QString& id, const auto& at) {
    customersB[id.toStdString()] = {at.begin(), at.end()};
  });
  EXPECT_EQ(customersA, customersB);
  // flatten keeps one number for each key, so the returns are flattened once for each amount.
  const auto refunded = [](const SnapshotIndex::ReturnAmounts& r) { return wide(r.refunded); };
  const auto returned = [](const SnapshotIndex::ReturnAmounts& r) { return wide(r.returned); };
  EXPECT_EQ(flatten(a.saleReturns(), same, refunded), flatten(b.saleReturns(), same, refunded));
  EXPECT_EQ(flatten(a.saleReturns(), same, returned), flatten(b.saleReturns(), same, returned));
  EXPECT_EQ(purchaseLedgerOf(a), purchaseLedgerOf(b));
}

// The accessors are called for their effect, not their results: the starting snapshot then has
// each of these parts for the next one to take over. A part added to the index needs a call here
// and a comparison above, or the chain test does not cover it.
void buildEveryPart(const SnapshotIndex& index) {
  index.stock(), index.saleIds(), index.purchaseIds(), index.batchIds(), index.medicineIds();
  index.saleLineIds(), index.purchaseLineIds(), index.movementIds(), index.saleInvoiceKeys();
  index.purchaseInvoiceKeys(), index.batchNumberKeys(), index.medicineNames(), index.batchFacts();
  index.customerSales(), index.saleReturns(), index.purchaseLedger();
}

// A shop whose lists span several shared chunks: old sales (some of a
// registered customer, partly unpaid), old purchases of one supplier, and
// stock movements that cancel out.
SnapshotPtr busyShop() {
  TradeWorld world;
  world.medicine(QStringLiteral("m1"), QStringLiteral("One"));
  world.medicine(QStringLiteral("m2"), QStringLiteral("Two"));
  world.batch(QStringLiteral("b1"), QStringLiteral("m1"), 500);
  world.batch(QStringLiteral("b2"), QStringLiteral("m2"), 300);
  // The old purchase lines below all name this batch, and the batch names s1, the supplier who is
  // paid and is sent goods back later in the chain.
  world.batch(QStringLiteral("b3"), QStringLiteral("m2"), 100).supplierId = QStringLiteral("s1");
  world.supplier(QStringLiteral("s1"));
  world.customer(QStringLiteral("c1"), QStringLiteral("Customer One"));
  for (int i = 0; i < 1200; ++i) {
    StockMovement movement;
    movement.id = QStringLiteral("old-move-%1").arg(i);
    movement.batchId = QStringLiteral("b1");
    // 600 movements of +1 and 600 of -1 add up to 0, so they lengthen the history of b1 without
    // changing its stock of 500.
    movement.quantity = i % 2 == 0 ? 1 : -1;
    movement.status = ConfirmationStatus::confirmed;
    world.data.stockMovements.append(movement);
  }
  for (int i = 0; i < 700; ++i) {
    Sale sale;
    sale.id = QStringLiteral("old-sale-%1").arg(i);
    sale.invoice = QStringLiteral("OLD-%1").arg(i);
    sale.customer = QStringLiteral("Walk-in");
    sale.date = day(2026, 10, 1);
    sale.totalMinor = 1000;
    // Every seventh sale, from 0 to 693, is left 600 short and belongs to c1. That makes 100 sales
    // and 60000 unpaid, well above the 1500 that c1 pays in the chain.
    sale.paidMinor = i % 7 == 0 ? 400 : 1000;
    if (i % 7 == 0) world.ledger.saleCustomers.insert(sale.id, QStringLiteral("c1"));
    world.data.sales.append(sale);
  }
  for (int i = 0; i < 600; ++i) {
    const QString id = QStringLiteral("old-purchase-%1").arg(i);
    world.data.purchases.append(Purchase{day(2026, 10, 1), 500, id, id});
    PurchaseLine line;
    line.id = id + QStringLiteral("/line-1");
    line.invoiceId = id;
    line.date = day(2026, 10, 1);
    line.medicineId = QStringLiteral("m2");
    line.batchId = QStringLiteral("b3");
    line.quantity = 10;
    line.unitPriceMinor = 50;
    line.status = ConfirmationStatus::confirmed;
    world.data.purchaseLines.append(line);
  }
  return world.build();
}

// Sells one line of m1 at 100 each. Key and invoice are parameters because both are checked for
// reuse. The name stays Customer One even when no customer id is given.
CreateSaleCommand sale(const QString& key, const QString& invoice, std::int64_t quantity,
                       std::optional<QString> customerId = std::nullopt) {
  CreateSaleCommand command;
  command.idempotencyKey = key;
  command.invoice = invoice;
  command.customer = QStringLiteral("Customer One");
  command.customerId = std::move(customerId);
  command.items = {SaleItem{QStringLiteral("m1"), quantity, 100}};
  return command;
}

BatchDraft batchDraft(const QString& number) {
  BatchDraft draft;
  draft.batchNumber = number;
  draft.manufacturedAt = day(2026, 1, 1);
  draft.expiresAt = day(2028, 1, 1);
  draft.initialQuantity = 5;
  draft.purchaseRateMinor = 40;
  return draft;
}

TEST(ApplyCommandTest, EachWriteDerivesTheIndexABuildFromScratchWouldGive) {
  SnapshotPtr snapshot = busyShop();
  buildEveryPart(snapshot->index());

  CreatePurchaseCommand purchase;
  purchase.idempotencyKey = QStringLiteral("purchase-1");
  purchase.invoice = QStringLiteral("P-NEW-1");
  // The third batch added is b3. The restock repeats that batch's own id, number, dates and
  // supplier, while the second item has no batch id and so asks for a new batch. The reference is
  // used only before the loop below replaces snapshot.
  const MedicineBatch& b3 = snapshot->batches().at(2);
  purchase.items = {
      PurchaseItem{QStringLiteral("m2"), b3.id, b3.batchNumber, b3.manufacturedAt, b3.expiresAt, b3.supplierId, 10, 50,
                   std::nullopt},
      PurchaseItem{QStringLiteral("m1"), std::nullopt, QStringLiteral("NEW-1"), day(2026, 1, 1), day(2028, 1, 1),
                   QStringLiteral("s1"), 20, 60, std::nullopt},
  };
  // A sale's id follows from its key, so the return further down can name the sale's first line
  // before the sale has been made.
  const QString saleId = engine::commandId(QStringLiteral("sale"), QStringLiteral("sale-1"));
  MedicineDraft fresh;
  fresh.name = QStringLiteral("Fresh");
  fresh.mrpMinor = 500;
  fresh.currentSellingPriceMinor = 400;
  MedicineDraft renamed;
  renamed.name = QStringLiteral("Uno");
  renamed.currentSellingPriceMinor = 120;

  // The order matters: the customer return needs the first sale, and each step works on the lists
  // the earlier ones left. The supplier return instead uses a line that busyShop made.
  const std::vector<std::pair<const char*, BusinessCommand>> chain = {
      {"sale to a registered customer", sale(QStringLiteral("sale-1"), QStringLiteral("S-1"), 3, QStringLiteral("c1"))},
      {"purchase of a restock and a new batch", purchase},
      {"adjustment",
       AdjustStockCommand{QStringLiteral("adjust-1"), QStringLiteral("b2"), -2, QStringLiteral("Broken strip"), true}},
      {"customer payment", LedgerCommand(RecordPayment{QStringLiteral("pay-1"), QStringLiteral("c1"), std::nullopt,
                                                       PartyKind::customer, 1500})},
      {"supplier payment", LedgerCommand(RecordPayment{QStringLiteral("pay-2"), QStringLiteral("s1"), std::nullopt,
                                                       PartyKind::supplier, 700})},
      {"customer return", LedgerCommand(ProcessReturn{QStringLiteral("return-1"), saleId + QStringLiteral("/line-1"),
                                                      QStringLiteral("Wrong size"), PartyKind::customer, 1, true})},
      {"supplier return",
       LedgerCommand(ProcessReturn{QStringLiteral("return-2"), QStringLiteral("old-purchase-3/line-1"),
                                   QStringLiteral("Damaged"), PartyKind::supplier, 2, true})},
      {"new medicine", RegisterMedicineCommand{fresh, batchDraft(QStringLiteral("F-1"))}},
      {"new batch", AddBatchCommand{QStringLiteral("m2"), batchDraft(QStringLiteral("T-9"))}},
      {"renamed medicine", EditMedicineCommand{QStringLiteral("m1"), renamed}},
      {"second sale", sale(QStringLiteral("sale-2"), QStringLiteral("S-2"), 4)},
  };
  for (const auto& [name, command] : chain) {
    SCOPED_TRACE(name);
    const SnapshotPtr next = applyCommand(snapshot, command);
    // A replay gives back the same pointer, so without this assertion a repeated key in the chain
    // could pass without testing a write.
    ASSERT_NE(next, snapshot);
    expectIndexAgreesWithFresh(*next);
    snapshot = next;
  }
}

TEST(ApplyCommandTest, ReplaysAndRefusalsHoldAcrossDerivedSnapshots) {
  SnapshotPtr first = applyCommand(busyShop(), sale(QStringLiteral("k1"), QStringLiteral("A-1"), 1));
  SnapshotPtr later = applyCommand(first, sale(QStringLiteral("k2"), QStringLiteral("A-2"), 1));
  later = applyCommand(
      later, AdjustStockCommand{QStringLiteral("adj"), QStringLiteral("b2"), 1, QStringLiteral("Found"), true});

  // k1 was used two snapshots earlier. The same command again must return later itself, compared
  // by pointer, and not a new snapshot with a second sale.
  EXPECT_EQ(applyCommand(later, sale(QStringLiteral("k1"), QStringLiteral("A-1"), 1)), later);
  // The unused key k3 rules out a replay. The invoice clashes with A-1 although its case and outer
  // spaces differ.
  expectRefusal([&] { applyCommand(later, sale(QStringLiteral("k3"), QStringLiteral(" a-1 "), 1)); },
                QStringLiteral("invoice"), QStringLiteral("Sale invoice already exists."));
  expectRefusal([&] { applyCommand(later, sale(QStringLiteral("k3"), QStringLiteral("OLD-5"), 1)); },
                QStringLiteral("invoice"), QStringLiteral("Sale invoice already exists."));
  // k2 belongs to the sale with invoice A-2, so using it with A-9 is a conflict, not a replay.
  expectRefusal([&] { applyCommand(later, sale(QStringLiteral("k2"), QStringLiteral("A-9"), 1)); },
                QStringLiteral("idempotencyKey"), QStringLiteral("Key already used for another sale."));

  // A purchase line already holds the id the next sale would give its line.
  PurchaseLine taken;
  // Placing the id of a future sale line among the purchase lines shows that the collision check
  // looks beyond sale lines.
  taken.id = engine::commandId(QStringLiteral("sale"), QStringLiteral("k4")) + QStringLiteral("/line-1");
  PersistentList<PurchaseLine> lines = later->purchaseLines();
  lines.append(taken);
  const SnapshotPtr colliding = later->copyWith(SnapshotChanges{.purchaseLines = lines});
  expectRefusal([&] { applyCommand(colliding, sale(QStringLiteral("k4"), QStringLiteral("A-4"), 1)); },
                QStringLiteral("idempotencyKey"), QStringLiteral("Generated ID collision."));

  // An old movement edited in place: its shared chunk is copied, and the
  // derived stock must see the edit.
  PersistentList<StockMovement> movements = later->stockMovements();
  movements[10].quantity += 1;
  const SnapshotPtr edited = later->copyWith(SnapshotChanges{.stockMovements = movements});
  expectRefusal([&] { applyCommand(edited, sale(QStringLiteral("k5"), QStringLiteral("A-5"), 1)); },
                QStringLiteral("inventory"), QStringLiteral("Stock history does not reconcile for b1."));
  // The same refusal again, from the outcome kept with the snapshot.
  expectRefusal([&] { applyCommand(edited, sale(QStringLiteral("k6"), QStringLiteral("A-6"), 1)); },
                QStringLiteral("inventory"), QStringLiteral("Stock history does not reconcile for b1."));
}

TEST(ApplyCommandTest, ThreadsFirstUsingOneSnapshotShareOneIndex) {
  const SnapshotPtr snapshot = busyShop();
  // Taken from a copy, so that this test has not asked the shared snapshot for its index before
  // the threads start.
  const Flat expected = flatten(DashboardSnapshot(*snapshot).index().stock(), same, wide);
  // Both vectors get their full size before the threads start, and each thread writes only its own
  // slot, so these writes need no lock.
  std::vector<const SnapshotIndex::StockSums*> seen(8, nullptr);
  std::vector<SnapshotPtr> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads through the join below.
    threads.emplace_back([&, t] {
      seen[t] = &snapshot->index().stock();
      results[t] = applyCommand(snapshot, sale(QStringLiteral("t%1").arg(t), QStringLiteral("T-%1").arg(t), 1));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    // Equal addresses mean that the threads were given one shared table, not eight equal ones.
    EXPECT_EQ(seen[t], seen[0]);
    ASSERT_TRUE(results[t]);
    // Each thread starts from the same snapshot, so each result has one sale more than it, not
    // eight.
    EXPECT_EQ(results[t]->sales().size(), snapshot->sales().size() + 1);
  }
  EXPECT_EQ(flatten(*seen[0], same, wide), expected);
}

}  // namespace apply_command_test
}  // namespace carvelo
