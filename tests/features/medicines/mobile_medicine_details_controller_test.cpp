/*
 * Checks the state behind one medicine's mobile details page without showing the page: batch
 * paging, the contents of a batch sheet, and the links leading away. Each test builds a shop in
 * memory, opens a controller over it through the fixture and reads the controller's answers.
 * Filtering by batch ends in the scope's router, so its effect is read there. Expiry results rest
 * on the shared shop day, 10 November 2026.
 */
#include "features/medicines/mobile_medicine_details_controller.h"

#include "app/location.h"
#include "features/medicines/medicine_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_medicine_details_controller_test {

// The space makes encoding visible: inside a path the id has to appear as m%201.
const QString kId = QStringLiteral("m 1");

// Ids are padded to two digits, so b01 to b21 sort alike as text and as numbers. All batches share
// one expiry date, so expiry cannot order them.
SnapshotPtr shopWithBatches(int count) {
  testing::ShopBuilder shop;
  shop.medicine(kId, QStringLiteral("Cetamol"), 2000, QStringLiteral("Paracetamol"));
  for (int i = 1; i <= count; ++i) {
    shop.batch(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), kId, 1, DateTime::utc(2028, 1, 1));
  }
  return shop.build();
}

class MobileMedicineDetailsControllerTest : public ::testing::Test {
 protected:
  void open(const SnapshotPtr& shop, std::optional<QString> batchId = std::nullopt) {
    // The old controller was built on the old scope, so it goes before that scope is replaced; a
    // test may call open twice.
    details.reset();
    scope = testing::scopeOver(shop, true);
    details = std::make_unique<MobileMedicineDetailsController>(*scope, kId, std::move(batchId));
  }

  std::unique_ptr<AppScope> scope;
  std::unique_ptr<MobileMedicineDetailsController> details;
};

TEST_F(MobileMedicineDetailsControllerTest, BatchesComeTwentyAPage) {
  open(shopWithBatches(20));
  EXPECT_FALSE(details->hasBatchPages());
  EXPECT_EQ(details->batchPage().size(), 20);
  // One batch over the page size of twenty, so the second page holds b21 alone.
  open(shopWithBatches(21));
  EXPECT_TRUE(details->hasBatchPages());
  EXPECT_FALSE(details->canShowPreviousBatches());
  EXPECT_TRUE(details->canShowNextBatches());
  details->setTab(2);
  details->nextBatches();
  ASSERT_EQ(details->batchPage().size(), 1);
  EXPECT_EQ(details->batchPage().at(0).id, QStringLiteral("b21"));
  EXPECT_FALSE(details->canShowNextBatches());
  details->updateRoute(QStringLiteral("b03"));
  EXPECT_EQ(details->tab(), 2) << "another batch keeps the tab";
  EXPECT_EQ(details->batchPage().size(), 1) << "and the batch page";
  EXPECT_EQ(details->subtitle(), QStringLiteral("Paracetamol"));
}

TEST_F(MobileMedicineDetailsControllerTest, TheBatchSheetTellsTheBatchsDays) {
  testing::ShopBuilder shop;
  shop.medicine(kId, QStringLiteral("Cetamol"));
  shop.batch(QStringLiteral("today"), kId, 6, DateTime::utc(2026, 11, 10), QStringLiteral("T"))
      .batch(QStringLiteral("empty"), kId, 0, DateTime::utc(2026, 11, 9), QStringLiteral("E"));
  // build() works on a copy of this data, so the movements have to be added before it is called.
  SnapshotData& data = shop.data();
  // Twelve movements dated 1 to 12 January, two more than the sheet lists. The last, ADJ-11, is
  // pending with +3, so it must head the list and still be marked as outside the stock.
  for (int i = 0; i < 12; ++i) {
    StockMovement movement;
    movement.id = QStringLiteral("mv-%1").arg(i);
    movement.date = DateTime::utc(2026, 1, 1 + i);
    movement.reference = QStringLiteral("ADJ-%1").arg(i);
    movement.medicineId = kId;
    movement.batchId = QStringLiteral("today");
    movement.quantity = i == 11 ? 3 : -1;
    movement.status = i == 11 ? ConfirmationStatus::pending : ConfirmationStatus::confirmed;
    data.stockMovements.append(movement);
  }
  open(shop.build());
  const MedicineBatch today = *details->source().record()->batch(QStringLiteral("today"));
  const BatchSheet sheet = details->batchSheet(today);
  EXPECT_EQ(sheet.status, QStringLiteral("Expiring soon"));
  EXPECT_EQ(sheet.statusColor, QColor::fromRgba(0xFFC47A16));
  EXPECT_EQ(sheet.rows.at(2),
            (QPair<QString, QString>(QStringLiteral("Remaining shelf life"), QStringLiteral("0 days"))));
  EXPECT_EQ(sheet.rows.at(4).second, QStringLiteral("6 units")) << "sellable on its expiry day";
  ASSERT_EQ(sheet.movements.size(), 10) << "the newest ten";
  EXPECT_EQ(sheet.movements.at(0),
            (QStringList{QStringLiteral("2026-01-12 \u00b7 +3 \u00b7 adjustment"), QStringLiteral("ADJ-11"),
                         QStringLiteral("pending (excluded from stock)")}));

  // With quantity 0 the status text names the missing stock, even though the expiry, 9 November,
  // is one day before the shop day.
  const BatchSheet empty = details->batchSheet(*details->source().record()->batch(QStringLiteral("empty")));
  EXPECT_EQ(empty.status, QStringLiteral("Out of stock"));
  EXPECT_EQ(empty.statusColor, QColor::fromRgba(0xFFC9454B)) << "red: its expiry has passed";
  EXPECT_EQ(empty.rows.at(2).second, QStringLiteral("Expired 1 day ago"));
  EXPECT_TRUE(empty.movements.isEmpty());
  EXPECT_EQ(details->physicalSellableText(today), QStringLiteral("6 / 6"));
}

TEST_F(MobileMedicineDetailsControllerTest, LinksCarryThisPageAsTheWayBack) {
  // No batch has the id gone, so the batch is unknown, and the way back checked below carries no
  // batchId.
  open(shopWithBatches(2), QStringLiteral("gone"));
  EXPECT_TRUE(details->batchUnknown());
  const Location history = parseLocation(details->completeHistoryLocation(details->batchPage().at(0)));
  EXPECT_EQ(history.path, QStringLiteral("/transactions"));
  EXPECT_EQ(history.queryParameter(QStringLiteral("medicineId")), kId);
  EXPECT_EQ(history.queryParameter(QStringLiteral("batchId")), QStringLiteral("b01"));
  // Parsing removes one layer of encoding; the path inside keeps its own, hence m%201.
  EXPECT_EQ(history.queryParameter(QStringLiteral("returnTo")), QStringLiteral("/medicines/m%201"));
  const Location reference = parseLocation(details->referenceLocation(QStringLiteral("PUR-1"), true, std::nullopt));
  EXPECT_EQ(reference.path, QStringLiteral("/transactions"));
  EXPECT_EQ(reference.queryParameter(QStringLiteral("reference")), QStringLiteral("PUR-1"));
  details->filterBatch(QStringLiteral("b02"));
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/m%201?batchId=b02"));
  details->filterBatch(std::nullopt);
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/m%201"));
}

}  // namespace mobile_medicine_details_controller_test
}  // namespace carvelo
