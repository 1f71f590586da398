/*
 * Builds the desktop dashboard over the fixed shop and reads the finished widgets back, mostly by
 * object name, so the expected figures follow from the records in that shop. The fixture loads the
 * snapshot first, then shows the screen and lets it settle before a test looks. The tests cover
 * the figures, the column alignment as painted, the empty and failed states, the period control
 * and the navigation. The failure test builds its own scope, because the fixture's would already
 * have loaded.
 */
#include "features/dashboard/dashboard_screen.h"

#include "features/dashboard/dashboard_controller.h"
#include "features/dashboard/insight_shop.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/design_test_support.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/vel_table.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace dashboard_screen_test {

struct ScreenFixture {
  explicit ScreenFixture(SnapshotPtr snapshot = testing::insightShop(), ApplicationMode mode = ApplicationMode::demo)
      : shop(std::move(snapshot), mode), screen(*shop.scope) {
    screen.resize(1280, 900);
    screen.show();
    testing::shellSettle();
  }

  // Gives null when no child has both this name and this type.
  template <typename T>
  T* find(const char* name) const {
    return screen.findChild<T*>(QString::fromLatin1(name));
  }
  QStringList texts() const {
    QStringList all;
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
      // Asks whether the label would show if the screen did, so labels under a hidden panel are
      // left out whatever the state of the window.
      if (label->isVisibleTo(&screen)) all.append(label->text());
    }
    return all;
  }

  // The screen is built on the scope inside shop, so shop has to be declared first; it is then
  // also destroyed last.
  testing::InsightScope shop;
  DashboardScreen screen;
};

TEST(DashboardScreen, ShowsTheDayStockSalesAndExpiry) {
  ScreenFixture f;
  ASSERT_NE(f.screen.content(), nullptr);
  EXPECT_EQ(f.find<QLabel>("dashboard-date")->text(), QStringLiteral("Tue, 10 Nov 2026"));

  auto* kpis = f.find<ResponsiveKpiGrid>("dashboard-kpis");
  ASSERT_EQ(kpis->items().size(), 4);
  EXPECT_EQ(kpis->items()[0].label, QStringLiteral("Today\u2019s Sales"));
  // Sales count the full 500 of s2, income the 400 received for it that day, and the fourth figure
  // is the expense of 250.
  EXPECT_EQ(kpis->items()[0].value, QStringLiteral("NPR 5.00"));
  EXPECT_EQ(kpis->items()[1].value, QStringLiteral("NPR 4.00"));
  EXPECT_EQ(kpis->items()[3].value, QStringLiteral("NPR 2.50"));
  EXPECT_EQ(kpis->items()[2].caption, QStringLiteral("Today \u2022 demo ledger"));

  // Medicine m3 has no batch and is not counted, which leaves 2. Sellable units are 10 + 5 + 3 =
  // 18, without the 7 units of b3 that expired on 7 November. The low batch is b2, with 5 units at
  // a threshold of 5.
  EXPECT_EQ(f.find<InventoryTile>("inventory-tile-total-medicines")->value(), QStringLiteral("2"));
  EXPECT_EQ(f.find<InventoryTile>("inventory-tile-sellable-units")->value(), QStringLiteral("18"));
  EXPECT_EQ(f.find<InventoryTile>("inventory-tile-low-stock-batches")->value(), QStringLiteral("1"));
  EXPECT_EQ(f.find<InventoryTile>("inventory-tile-expiring-batches")->value(), QStringLiteral("2"));

  auto* sales = f.find<VelTable>("recent-sales-table");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->rowCount(), 3);
  QStringList badges;
  QStringList tips;
  for (const StatusBadge* badge : sales->findChildren<StatusBadge*>()) {
    badges.append(badge->text());
    tips.append(badge->toolTip());
  }
  // Rows run from the newest sale to the oldest: s2 owes 500 - 0, s1 owes 1000 - 1000 and s4 owes
  // 300 - 100.
  EXPECT_EQ(badges, (QStringList{"Credit", "Paid", "Partial"}));
  EXPECT_EQ(tips, (QStringList{"Outstanding: NPR 5.00", "Outstanding: NPR 0.00", "Outstanding: NPR 2.00"}));
  EXPECT_TRUE(f.texts().contains(QStringLiteral("SALE-s2")));
  EXPECT_FALSE(f.texts().contains(QStringLiteral("SALE-s3"))) << "dated after the reference day";

  auto* expiry = f.find<PagedTable>("expiry-alerts-table");
  ASSERT_NE(expiry, nullptr);
  EXPECT_EQ(expiry->table()->rowCount(), 2);
  QStringList remaining;
  for (const StatusBadge* badge : expiry->findChildren<StatusBadge*>()) remaining.append(badge->text());
  // Batch b5 expires on the reference day itself and still counts; b2 expires on 1 December, 21
  // days on.
  EXPECT_EQ(remaining, (QStringList{"0 days", "21 days"}));
  EXPECT_TRUE(f.texts().contains(QStringLiteral("P-SOON")));
}

TEST(DashboardScreen, DatesAndAmountsArePaintedAtTheirColumnsRightEdge) {
  ScreenFixture f;
  auto* sales = f.find<VelTable>("recent-sales-table");
  auto* expiry = f.find<PagedTable>("expiry-alerts-table");
  ASSERT_NE(sales, nullptr);
  ASSERT_NE(expiry, nullptr);
  struct Case {
    const char* title;
    const VelTable* table;
    int column;
    bool right;
  };
  for (const Case& c :
       {Case{"Customer", sales, 1, false}, Case{"Date", sales, 2, true}, Case{"Amount", sales, 3, true},
        Case{"Medicine / batch", expiry->table(), 0, false}, Case{"Expiry date", expiry->table(), 1, true}}) {
    ASSERT_EQ(c.table->titles().at(c.column), QString::fromLatin1(c.title));
    // The check measures painted ink, so it catches a cell that is drawn differently from its
    // alignment setting. Row 0 is the heading, which is why the loop runs up to and including the
    // row count.
    const testing::PaintedTable painted(c.table);
    // The heading row, then every row.
    for (int row = 0; row <= c.table->rowCount(); ++row) {
      SCOPED_TRACE(::testing::Message() << c.title << ", row " << row);
      const std::optional<testing::PaintedTable::Ink> ink = painted.ink(row, c.column);
      ASSERT_TRUE(ink);
      // The margin of 8 exceeds the two tolerances of 3 together. Text 40 wide needs a cell wider
      // than 48, so text that meets the right edge leaves a gap on the left that the check below
      // can see.
      ASSERT_GT(ink->cell.width(), ink->right - ink->left + 8) << "room for only one edge to meet the ink";
      if (c.right) {
        EXPECT_GE(ink->right, ink->cell.right() - 3);
        EXPECT_GT(ink->left, ink->cell.left() + 3);
      } else {
        EXPECT_LE(ink->left, ink->cell.left() + 3);
      }
    }
  }
}

TEST(DashboardScreen, AnEmptyShopShowsZerosAndEmptyTexts) {
  ScreenFixture f(testing::emptyShop());
  for (const VelKpiItem& item : f.find<ResponsiveKpiGrid>("dashboard-kpis")->items()) {
    EXPECT_EQ(item.value, QStringLiteral("NPR 0.00"));
  }
  for (const InventoryTile* tile : f.screen.findChildren<InventoryTile*>())
    EXPECT_EQ(tile->value(), QStringLiteral("0"));
  EXPECT_EQ(f.find<QLabel>("recent-sales-empty")->text(), QStringLiteral("No sales yet."));
  EXPECT_EQ(f.find<QLabel>("expiry-alerts-empty")->text(),
            QStringLiteral("No sellable batches expire in the next 3 months."));
  // The empty text and the chart both exist; the state of the shop decides which of them shows.
  EXPECT_TRUE(f.find<QLabel>("dashboard-chart-empty")->isVisibleTo(&f.screen));
  EXPECT_FALSE(f.screen.chart()->isVisibleTo(&f.screen));
}

TEST(DashboardScreen, ThePeriodControlRedrawsOnlyTheChart) {
  ScreenFixture f(testing::insightShop(QStringLiteral("yearly")));
  ChoiceChips* periods = f.screen.periodControl();
  EXPECT_EQ(periods->selected(), 2);
  EXPECT_EQ(f.screen.chart()->points().size(), 5);
  QWidget* content = f.screen.content();
  periods->chip(0)->click();
  EXPECT_EQ(periods->selected(), 0);
  ASSERT_EQ(f.screen.chart()->points().size(), 7);
  // The bar is the day's sales of 500 and the line the 400 received.
  EXPECT_EQ(f.screen.chart()->points().last(), (ComboChartPoint{"10 Nov", "10", 500, 400}));
  // The same pointer shows that the page was not rebuilt for the new period.
  EXPECT_EQ(f.screen.content(), content);
  // A narrow window turns the segments into chips.
  f.screen.resize(300, 900);
  testing::shellSettle();
  EXPECT_EQ(periods->look(), ChoiceChips::Look::chips);
}

TEST(DashboardScreen, AReturnAloneStillDrawsTheChart) {
  SnapshotData data;
  data.referenceDate = testing::kShopReference;
  LedgerData ledger;
  LedgerReturn back;
  back.kind = PartyKind::customer;
  back.date = testing::shopDay(2026, 11, 3);
  back.amountMinor = 700;
  ledger.returns = {back};
  data.ledger = BusinessLedger(ledger);
  ScreenFixture f(DashboardSnapshot::create(std::move(data)));
  EXPECT_TRUE(f.screen.chart()->isVisibleTo(&f.screen));
  // There is no sale, so the bar is 0 - 700: returns are taken off sales and the November bucket
  // goes negative. A chart that looked at sales alone would stay hidden here.
  EXPECT_EQ(f.screen.chart()->points().last().barMinor, -700);
}

TEST(DashboardScreen, FailureShowsTheRetryPanelOnly) {
  auto repository = std::make_shared<testing::FixedRepository>(testing::insightShop());
  // Failing has to be set before the screen starts its load, or content would be built and would
  // not be null below.
  repository->failing = true;
  auto scope = testing::makeScope(repository);
  DashboardScreen screen(*scope);
  screen.show();
  testing::waitUntil([&] { return screen.findChild<QWidget*>("dashboard-failure")->isVisible(); });
  EXPECT_EQ(screen.content(), nullptr);
  EXPECT_FALSE(screen.findChild<QWidget*>("dashboard-loading")->isVisible());
  repository->failing = false;
  screen.findChild<QPushButton*>("dashboard-retry")->click();
  testing::waitUntil([&] { return screen.content() != nullptr && screen.content()->isVisible(); });
  EXPECT_FALSE(screen.findChild<QWidget*>("dashboard-failure")->isVisible());
}

TEST(DashboardScreen, TilesActionsAndLinksNavigate) {
  ScreenFixture f;
  Router& router = f.shop.scope->routerProvider();
  struct Case {
    const char* name;
    const char* target;
  };
  for (const Case& c : {Case{"inventory-tile-expiring-batches", "/alerts"},
                        Case{"inventory-tile-total-medicines", "/medicines"}, Case{"quick-add-medicine", "/medicines"},
                        Case{"quick-new-sale", "/sales"}, Case{"quick-record-purchase", "/purchases"},
                        Case{"quick-add-customer", "/customers"}, Case{"quick-view-reports", "/reports"}}) {
    // Going back first matters because two cases in a row lead to /medicines: without it, a dead
    // button would pass on the location left by the one before.
    router.go(QStringLiteral("/dashboard"));
    f.find<QAbstractButton>(c.name)->click();
    EXPECT_EQ(router.location(), QString::fromLatin1(c.target)) << c.name;
  }
}

}  // namespace dashboard_screen_test
}  // namespace carvelo
