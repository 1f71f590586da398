/*
 * Checks the mobile medicine list as shown on screen: paging, search, and the text, badge and link
 * of the cards. The fixture puts the screen over an in-memory shop and waits for its first page;
 * after each paging click or search, a test settles again before reading labels or cards. Opening
 * a card is checked through the scope's router.
 */
#include "features/medicines/mobile_medicines.h"

#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_test_support.h"
#include "ui/design_system/status_badge.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace carvelo {
namespace mobile_medicines_test {

using testing::waitUntil;

// Each medicine gets one batch of ten that expires in 2028, well after the shop day. For i = 1
// this gives medicine m01, named Med 01, with batch bm01.
SnapshotPtr medicines(int count) {
  testing::ShopBuilder shop;
  for (int i = 1; i <= count; ++i) {
    const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    shop.medicine(id, QStringLiteral("Med %1").arg(i, 2, 10, QLatin1Char('0')));
    shop.batch(QStringLiteral("b") + id, id, 10, DateTime::utc(2028, 1, 1));
  }
  return shop.build();
}

class MobileMedicinesTest : public ::testing::Test {
 protected:
  MobileMedicines* open(const SnapshotPtr& shop) {
    scope = testing::scopeOver(shop, true);
    auto* screen = new MobileMedicines(*scope);
    surroundings.show(screen, 400, 2000);
    settle(screen);
    return screen;
  }

  // Pages arrive asynchronously, so this waits until a page is shown and none is loading, and then
  // lets the widgets catch up. Reading earlier could still find the previous page's cards.
  void settle(MobileMedicines* screen) {
    waitUntil([&] { return screen->list().shownPage() && !screen->list().pageLoading(); });
    testing::settle();
  }

  // Counts cards by their details buttons, whose object names start with details- followed by the
  // medicine id.
  int cards(MobileMedicines* screen) {
    return static_cast<int>(
        screen->results()->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^details-"))).size());
  }

  // Declared before the surroundings, so the scope is destroyed after them.
  std::unique_ptr<AppScope> scope;
  testing::Surroundings surroundings{true};
};

TEST_F(MobileMedicinesTest, TwentyCardsAPage) {
  MobileMedicines* screen = open(medicines(21));
  EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("21 matching medicines"));
  EXPECT_EQ(screen->pageLabel()->text(), QStringLiteral("Page 1 / 2"));
  EXPECT_EQ(cards(screen), 20);
  EXPECT_TRUE(screen->nextButton()->isEnabled());
  screen->nextButton()->click();
  settle(screen);
  EXPECT_EQ(screen->pageLabel()->text(), QStringLiteral("Page 2 / 2"));
  EXPECT_EQ(cards(screen), 1);
  EXPECT_TRUE(screen->previousButton()->isEnabled());
  EXPECT_FALSE(screen->nextButton()->isEnabled());

  QTest::keyClicks(screen->searchField(), QStringLiteral("  med "));
  // Read before settling: typing puts the request back from the second page to the first at once.
  EXPECT_EQ(screen->list().request().page, 0);
  EXPECT_EQ(screen->list().request().search, QStringLiteral("  med ")) << "sent as typed";
  settle(screen);
  // All 21 names still match, so neither the outer blanks nor the lower case m narrow the search.
  EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("21 matching medicines"));

  // These keys add to the text already in the field, which no name matches. With no results the
  // page label counts from 0 instead of 1.
  QTest::keyClicks(screen->searchField(), QStringLiteral("zz"));
  settle(screen);
  EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("0 matching medicines"));
  EXPECT_EQ(screen->pageLabel()->text(), QStringLiteral("Page 0 / 0"));
  EXPECT_FALSE(screen->previousButton()->isEnabled());
  EXPECT_FALSE(screen->nextButton()->isEnabled());
}

TEST_F(MobileMedicinesTest, CardsSummariseStockAndLeadOn) {
  testing::ShopBuilder shop;
  // Both batches expired before 10 November 2026, so their 3 + 2 units count as physical stock but
  // none as sellable. The earlier of the two dates is the one the card shows. The slash in the id
  // tests how the link is encoded.
  shop.medicine(QStringLiteral("e/1"), QStringLiteral("Expired only"), 2000, QStringLiteral("Generic E"))
      .batch(QStringLiteral("b1"), QStringLiteral("e/1"), 3, DateTime::utc(2026, 9, 30))
      .batch(QStringLiteral("b2"), QStringLiteral("e/1"), 2, DateTime::utc(2026, 10, 5));
  shop.medicine(QStringLiteral("n"), QStringLiteral("No batches"));
  MobileMedicines* screen = open(shop.build());
  QStringList texts;
  for (const QLabel* label : screen->results()->findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_TRUE(texts.contains(QStringLiteral("0 sellable \u00b7 5 physical \u00b7 2 batches")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Nearest relevant expiry: 2026-09-30")));
  EXPECT_TRUE(texts.contains(QStringLiteral("0 sellable \u00b7 0 physical \u00b7 0 batches")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Nearest relevant expiry: No positive stock")));
  EXPECT_EQ(texts.count(QStringLiteral("Generic E")), 1) << "no generic line without a generic name";
  const QList<StatusBadge*> badges = screen->results()->findChildren<StatusBadge*>();
  ASSERT_EQ(badges.size(), 2);
  // The badges follow the order in which the medicines were added. Stock that is wholly expired
  // reads differently from having no stock, in both text and colour.
  EXPECT_EQ(badges[0]->text(), QStringLiteral("Expired"));
  EXPECT_EQ(badges[0]->color(), QColor::fromRgba(0xFFC9454B));
  EXPECT_EQ(badges[1]->text(), QStringLiteral("Out of stock"));
  EXPECT_EQ(badges[1]->color(), QColor::fromRgba(0xFF0B246D));
  // The button's object name holds the raw id, while the address needs the slash encoded as %2F.
  screen->findChild<QPushButton*>(QStringLiteral("details-e/1"))->click();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/e%2F1"));
}

}  // namespace mobile_medicines_test
}  // namespace carvelo
