/*
 * Tests the inventory controller without widgets: paging, catalogue figures, the reaction to a
 * registration, and the routes to a medicine. The fixture builds a scope over a shop, puts the
 * controller on top, collects its messages in a list and waits until both the page and the
 * workspace have loaded. List changes update the request at once but the page arrives later, so
 * tests read the request directly and call settlePage before they read counts or texts.
 */
#include "features/medicines/medicine_inventory_controller.h"

#include "features/medicines/medicine_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_inventory_controller_test {

using testing::waitUntil;

// 25 medicines "Med 01" .. "Med 25", each with one batch of 10 units.
SnapshotPtr twentyFiveMedicines() {
  testing::ShopBuilder shop;
  for (int i = 1; i <= 25; ++i) {
    // Numbers are padded to two digits so that name order equals number order; unpadded, Med 10
    // would sort before Med 2.
    const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    shop.medicine(id, QStringLiteral("Med %1").arg(i, 2, 10, QLatin1Char('0')));
    shop.batch(QStringLiteral("b") + id, id, 10, DateTime::utc(2028, 1, 1));
  }
  return shop.build();
}

class MedicineInventoryControllerTest : public ::testing::Test {
 protected:
  // The message callback captures the fixture, which outlives the controller it owns.
  void open(const SnapshotPtr& shop) {
    scope = testing::scopeOver(shop);
    inventory = std::make_unique<MedicineInventoryController>(*scope);
    inventory->setShowMessage([this](const QString& text) { messages.append(text); });
    settlePage();
  }

  // The page and the workspace load separately, and the texts and figures need both, so waiting
  // for one of them is not enough.
  void settlePage() {
    waitUntil([&] { return !inventory->list().pageLoading() && !inventory->workspace().loading; });
  }

  // The controller is built over *scope and is declared after it, so it is destroyed first.
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<MedicineInventoryController> inventory;
  QStringList messages;
};

TEST_F(MedicineInventoryControllerTest, ThePagerCountsTenAPageFromThePageItGot) {
  open(twentyFiveMedicines());
  InventoryListState& list = inventory->list();
  EXPECT_EQ(list.request().pageSize, 10);
  // 25 medicines at ten a page make three pages, the last holding rows 21 to 25.
  EXPECT_EQ(inventory->showingText(), QStringLiteral("Showing 1\u201310 of 25"));
  EXPECT_EQ(inventory->pageText(), QStringLiteral("Page 1 of 3"));
  EXPECT_FALSE(list.canGoBack());
  EXPECT_TRUE(list.canGoForward());
  list.nextPage();
  settlePage();
  // The previous page is settled first, because whether there is a further page is known from the
  // page that arrived.
  list.nextPage();
  settlePage();
  EXPECT_EQ(inventory->showingText(), QStringLiteral("Showing 21\u201325 of 25"));
  EXPECT_EQ(inventory->pageText(), QStringLiteral("Page 3 of 3"));
  EXPECT_TRUE(list.canGoBack());
  EXPECT_FALSE(list.canGoForward());

  // Every control but the pager returns to the first page.
  list.setSearch(QStringLiteral("med"));
  // Pages count from zero in the request and from one in the text. The return to the first page is
  // visible before anything is loaded.
  EXPECT_EQ(list.request().page, 0);
  settlePage();
  list.nextPage();
  settlePage();
  list.toggleDirection();
  EXPECT_EQ(list.request().page, 0);
  EXPECT_FALSE(list.request().ascending);
  EXPECT_EQ(list.request().search, QStringLiteral("med")) << "the pager keeps the other settings";
}

TEST_F(MedicineInventoryControllerTest, FiguresCountTheWholeCatalogueWhateverIsSearched) {
  testing::ShopBuilder shop;
  // Batch b2 has expired, so its 4 units are physical but not sellable: 10 + 6 = 16 sellable and
  // 10 + 4 + 6 = 20 physical.
  shop.medicine(QStringLiteral("m1"), QStringLiteral("Alpha"), 1000)
      .batch(QStringLiteral("b1"), QStringLiteral("m1"), 10, DateTime::utc(2028, 1, 1))
      .batch(QStringLiteral("b2"), QStringLiteral("m1"), 4, DateTime::utc(2026, 11, 1));
  shop.medicine(QStringLiteral("m2"), QStringLiteral("Beta"), 250)
      .batch(QStringLiteral("b3"), QStringLiteral("m2"), 6, DateTime::utc(2027, 1, 1));
  open(shop.build());
  inventory->list().setSearch(QStringLiteral("zzz"));
  settlePage();
  const std::optional<InventoryFigures> figures = inventory->figures();
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->medicines, 2);
  EXPECT_EQ(figures->sellableUnits, 16);
  EXPECT_EQ(figures->physicalUnits, 20);
  // Only sellable units have retail value: 10 at 1000 and 6 at 250 make 11,500 minor units. The
  // expired 4 add nothing.
  EXPECT_EQ(figures->retailValueMinor, 10 * 1000 + 6 * 250);
  EXPECT_EQ(inventory->showingText(), QStringLiteral("Showing 0 of 0"));
  EXPECT_EQ(inventory->pageText(), QStringLiteral("Page 0 of 0"));
  EXPECT_FALSE(inventory->catalogueEmpty()) << "no match, not an empty catalogue";

  inventory->list().setStockFilter(StockFilter::lowStock);
  inventory->list().setSort(InventorySort::sellingPrice);
  inventory->list().reset();
  const InventoryQuery reset = inventory->list().request();
  // Comparing whole queries shows that the search, filter and sort are all back at their defaults,
  // with only the page size of ten kept.
  EXPECT_EQ(reset, (InventoryQuery{.pageSize = 10}));
}

TEST_F(MedicineInventoryControllerTest, ARegistrationNarrowsTheListToTheNewMedicine) {
  open(twentyFiveMedicines());
  // This filter would hide the new medicine, which has stock, so the registration has to clear it.
  // The changed sort is there to show that it survives.
  inventory->list().setStockFilter(StockFilter::outOfStock);
  inventory->list().setSort(InventorySort::sellingPrice);
  RegisterMedicineCommand command;
  command.medicine.name = QStringLiteral("Zinc 20");
  command.medicine.mrpMinor = 500;
  command.medicine.currentSellingPriceMinor = 400;
  command.batch.batchNumber = QStringLiteral("Z-1");
  command.batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  command.batch.expiresAt = DateTime::utc(2028, 1, 1);
  command.batch.initialQuantity = 3;
  command.batch.purchaseRateMinor = 200;
  MedicineRepository* medicines = scope->medicineRepository();
  QFuture<SnapshotPtr> done = medicines->registerMedicine(command);
  waitUntil([&] { return done.isFinished(); });
  // The command went straight to the repository, so the test itself has to make the scope read
  // again. Otherwise the controller would look for the new id in the old snapshot.
  scope->invalidateInventoryAndDashboard();
  QString id;
  // The command carries no id, so the new medicine is found by its name in the returned snapshot.
  for (const Medicine& medicine : done.result()->medicines()) {
    if (medicine.name == command.medicine.name) id = medicine.id;
  }
  inventory->saved(id);
  waitUntil([&] { return !messages.isEmpty(); });
  EXPECT_EQ(messages, QStringList{QStringLiteral("Zinc 20 registered. Its opening batch is now in inventory.")});
  const InventoryQuery request = inventory->list().request();
  EXPECT_EQ(request.search, QStringLiteral("Zinc 20"));
  EXPECT_EQ(request.stockFilter, StockFilter::all);
  EXPECT_EQ(request.sort, InventorySort::sellingPrice) << "sort and direction stay";
  settlePage();
  EXPECT_EQ(inventory->list().shownPage()->totalCount, 1);

  messages.clear();
  inventory->saved(QStringLiteral("no-such-medicine"));
  testing::settle();
  EXPECT_TRUE(messages.isEmpty()) << "an id the snapshot lacks changes nothing";
  EXPECT_EQ(inventory->list().request().search, QStringLiteral("Zinc 20"));
}

TEST_F(MedicineInventoryControllerTest, AMedicineOpensAtItsDetailsWhateverItsId) {
  open(twentyFiveMedicines());
  // An id has to stay one path segment: an unescaped slash in a/1 would split it in two, so it
  // becomes %2F, and a space becomes %20.
  const std::pair<const char*, const char*> cases[] = {
      {"m01", "/medicines/m01"}, {"a/1", "/medicines/a%2F1"}, {"b 2", "/medicines/b%202"}};
  for (const auto& [id, location] : cases) {
    inventory->openDetails(QString::fromUtf8(id));
    EXPECT_EQ(scope->routerProvider().location(), QString::fromUtf8(location)) << id;
  }
}

}  // namespace medicine_inventory_controller_test
}  // namespace carvelo
