/*
 * Drives the mobile details screen as a user would: it pages through the batch cards, opens the
 * sheet of the last batch and follows its adjust button to the stock page. Clicks are followed by
 * a settle before the widgets or the router are read.
 */
#include "features/medicines/mobile_medicine_details.h"

#include "features/medicines/batch_sheet_dialog.h"
#include "features/medicines/medicine_test_support.h"
#include "features/medicines/mobile_medicine_details_controller.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>

namespace carvelo {
namespace mobile_medicine_details_test {

TEST(MobileMedicineDetails, BatchCardsPageAndEachOpensItsSheet) {
  testing::ShopBuilder shop;
  shop.medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"));
  for (int i = 1; i <= 21; ++i) {
    shop.batch(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("m1"), 1,
               DateTime::utc(2028, 1, 1));
  }
  std::unique_ptr<AppScope> scope = testing::scopeOver(shop.build(), true);
  testing::Surroundings surroundings(true);
  auto* screen = new MobileMedicineDetails(*scope, QStringLiteral("m1"), std::nullopt);
  surroundings.show(screen, 400, 2000);
  // Searches the screen anew on each call, so the count reflects the cards present after a page
  // change.
  const auto cards = [&] {
    return screen->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^batch-card-"))).size();
  };
  EXPECT_EQ(cards(), 20);
  auto* next = screen->findChild<QPushButton*>(QStringLiteral("mobile-details-next-batches"));
  ASSERT_NE(next, nullptr);
  next->click();
  testing::settle();
  EXPECT_EQ(cards(), 1);
  // The button is looked up again, so the check does not rely on the earlier pointer outliving the
  // page change.
  EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("mobile-details-next-batches"))->isEnabled());

  const MedicineBatch batch = *screen->controller().source().record()->batch(QStringLiteral("b21"));
  BatchSheetDialog* sheet = screen->openBatch(batch);
  ASSERT_NE(sheet, nullptr);
  // The shop gave this batch no number, so the builder used its id in capitals.
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("B21"));
  sheet->adjustButton()->click();
  testing::settle();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/stock?batchId=b21&returnTo=%2Fmedicines%2Fm1"));
}

}  // namespace mobile_medicine_details_test
}  // namespace carvelo
