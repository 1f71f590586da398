/*
 * Drives the details screen as a user would: widgets are found by object name, clicked and read,
 * while the controller behind them is asked for its state. The scope stands on a built snapshot,
 * or on a seed that can be told to fail. After a click or a route update the tests settle before
 * they read, and they look the changed labels up again instead of keeping pointers across the
 * change.
 */
#include "features/medicines/medicine_details_screen.h"

#include "app/router.h"
#include "features/medicines/medicine_details_controller.h"
#include "features/medicines/medicine_test_support.h"
#include "ui/design_system/paged_table.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace carvelo {
namespace medicine_details_screen_test {

// Thirty batches overflow a page of 25 rows, so a window count of 25 shows that paging is at work.
// Opening on b02 leaves one history row, its opening balance, because the shop has no movements.
// Showing all batches gives thirty openings, of which the first page again holds 25.
TEST(MedicineDetailsScreen, BatchesAndHistoryArePagedTablesOverTheControllersModels) {
  testing::ShopBuilder shop;
  shop.medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"));
  for (int i = 1; i <= 30; ++i) {
    // Width 2 with a zero fill yields b01 to b30, which the button name select-batch-b07 depends
    // on.
    shop.batch(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("m1"), 2,
               DateTime::utc(2028, 1, 1));
  }
  std::unique_ptr<AppScope> scope = testing::scopeOver(shop.build());
  testing::Surroundings surroundings;
  auto* screen = new MedicineDetailsScreen(*scope, QStringLiteral("m1"), QStringLiteral("b02"));
  surroundings.show(screen, 1400, 1000);
  testing::settle();

  ASSERT_NE(screen->batchTable(), nullptr);
  EXPECT_EQ(screen->batchTable()->window().count, 25) << "one page of batch rows";
  ASSERT_NE(screen->historyTable(), nullptr);
  EXPECT_EQ(screen->historyTable()->objectName(), QStringLiteral("stock-movement-table"));
  EXPECT_EQ(screen->historyTable()->window().count, 1) << "the selected batch's opening balance";
  auto* selection = screen->findChild<QLabel*>(QStringLiteral("details-selection"));
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->text(), QStringLiteral("Batch: B02"));

  screen->findChild<QPushButton*>(QStringLiteral("details-show-all"))->click();
  testing::settle();
  EXPECT_EQ(screen->historyTable()->window().count, 25);
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("details-selection"))->text(), QStringLiteral("All batches"));

  screen->findChild<QPushButton*>(QStringLiteral("select-batch-b07"))->click();
  testing::settle();
  EXPECT_EQ(screen->controller().selectedBatchId(), QStringLiteral("b07"));
  EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("select-batch-b07"))->text(), QStringLiteral("Selected"));
  screen->findChild<QPushButton*>(QStringLiteral("details-tab-2"))->click();
  testing::settle();
  // Without any sales in the snapshot this tab has no table, only a label in its place.
  EXPECT_EQ(screen->historyTable(), nullptr);
  auto* empty = screen->findChild<QLabel*>(QStringLiteral("details-history-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("No sales records for this selection."));
}

// What counts is whether the batch in the location changed, not whether it differs from the user's
// choice. From b1 to b1 the choice of all batches and the purchases tab survive; from b1 to none
// the page resets; from none to b2 that batch is selected.
TEST(MedicineDetailsScreen, ANewBatchInTheLocationResetsTheChoiceAndTheSameOneKeepsIt) {
  testing::ShopBuilder shop;
  shop.medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"));
  shop.batch(QStringLiteral("b1"), QStringLiteral("m1"), 2, DateTime::utc(2028, 1, 1))
      .batch(QStringLiteral("b2"), QStringLiteral("m1"), 3, DateTime::utc(2028, 1, 1));
  std::unique_ptr<AppScope> scope = testing::scopeOver(shop.build());
  testing::Surroundings surroundings;
  auto* screen = new MedicineDetailsScreen(*scope, QStringLiteral("m1"), QStringLiteral("b1"));
  surroundings.show(screen, 1400, 1000);
  testing::settle();
  // This router only turns location strings into matches for updateRoute. It is separate from the
  // one the scope provides.
  const Router router({Route{QStringLiteral("/medicines/:medicineId"), {}, {}, {}, {}}},
                      QStringLiteral("/medicines/m1"));
  const auto tabChip = [&](int tab) {
    return screen->findChild<QPushButton*>(QStringLiteral("details-tab-%1").arg(tab));
  };

  screen->findChild<QPushButton*>(QStringLiteral("details-show-all"))->click();
  testing::settle();
  tabChip(1)->click();
  testing::settle();
  ASSERT_EQ(screen->controller().selectedBatchId(), std::nullopt);
  ASSERT_EQ(screen->controller().tab(), HistoryTab::purchases);

  // The same batch in the location, another query: the user's choice stays.
  screen->updateRoute(router.match(QStringLiteral("/medicines/m1?batchId=b1&returnTo=%2Fstock")));
  testing::settle();
  EXPECT_EQ(screen->controller().selectedBatchId(), std::nullopt);
  EXPECT_EQ(screen->controller().tab(), HistoryTab::purchases);
  EXPECT_TRUE(tabChip(1)->isChecked());
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("details-selection"))->text(), QStringLiteral("All batches"));

  // No batch in the location any more: the page starts over on all batches.
  screen->updateRoute(router.match(QStringLiteral("/medicines/m1")));
  testing::settle();
  EXPECT_EQ(screen->controller().selectedBatchId(), std::nullopt);
  EXPECT_EQ(screen->controller().tab(), HistoryTab::movement);
  EXPECT_TRUE(tabChip(0)->isChecked());

  // Another batch in the location is selected on the movement tab.
  tabChip(2)->click();
  testing::settle();
  screen->updateRoute(router.match(QStringLiteral("/medicines/m1?batchId=b2")));
  testing::settle();
  EXPECT_EQ(screen->controller().selectedBatchId(), QStringLiteral("b2"));
  EXPECT_EQ(screen->controller().tab(), HistoryTab::movement);
}

// A failed load shows the retry button and no batch table. The click starts another load that ends
// some time later, hence the wait for the loaded state before the title is read.
TEST(MedicineDetailsScreen, AFailedLoadOffersARetryThatLoadsAgain) {
  testing::ShopBuilder shop;
  shop.medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"));
  auto seed = std::make_shared<testing::FlakySeed>(shop.build());
  // Set before the scope is opened, so that the first load is the one that fails. The seed is
  // shared with the scope, which lets the test clear the flag later.
  seed->failing = true;
  std::unique_ptr<AppScope> scope = testing::scopeSettledOver(seed);
  testing::Surroundings surroundings;
  auto* screen = new MedicineDetailsScreen(*scope, QStringLiteral("m1"), std::nullopt);
  surroundings.show(screen, 1400, 1000);
  testing::settle();
  EXPECT_EQ(screen->controller().state(), MedicineRecordSource::State::failed);
  auto* retry = screen->findChild<QPushButton*>(QStringLiteral("details-retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(screen->batchTable(), nullptr);

  seed->failing = false;
  retry->click();
  testing::waitUntil([&] { return screen->controller().state() == MedicineRecordSource::State::loaded; });
  EXPECT_EQ(screen->controller().title(), QStringLiteral("Cetamol"));
}

}  // namespace medicine_details_screen_test
}  // namespace carvelo
