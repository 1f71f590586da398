/*
 * Tests the inventory screen at two levels. The fixture's tests show a lone screen over a small
 * shop and check its rows, filters, loading states, tab order, layout and reuse of widgets and
 * earlier reads. The two window tests run the whole application over the demo shop, where the
 * router really swaps pages and the window size decides the layout. Loading is asynchronous
 * throughout, so tests wait for a table, an empty state or a finished page before they look, and
 * settle once more so that layout and focus can follow.
 */
#include "features/medicines/medicine_inventory_screen.h"

#include "app/medicine_paths.h"
#include "features/medicines/inventory_work_area.h"
#include "features/medicines/medicine_form.h"
#include "features/medicines/medicine_form_controller.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_test_support.h"
#include "ui/app/app_pages.h"
#include "ui/app/carvelo_app.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/tab_order.h"
#include "ui/design_system/vel_table.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace carvelo {
namespace medicine_inventory_screen_test {

using testing::waitUntil;

class MedicineInventoryScreenTest : public ::testing::Test {
 protected:
  // While the first load runs there is neither a table nor an empty state, so the appearance of
  // one of them marks its end. The width decides whether the register form stands beside the list
  // or under it.
  MedicineInventoryScreen* open(const SnapshotPtr& shop, int width = 1400) {
    scope = testing::scopeOver(shop);
    auto* screen = new MedicineInventoryScreen(*scope);
    surroundings.show(screen, width, 1200);
    waitUntil([&] { return screen->table() || screen->emptyState(); });
    testing::settle();
    return screen;
  }

  // Tables paint some of their text without labels, so the painted texts are added; searching
  // labels alone would miss cells.
  QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) texts.append(label->text());
    return texts + testing::paintedTableTexts(root);
  }

  std::unique_ptr<AppScope> scope;
  testing::Surroundings surroundings;
};

TEST_F(MedicineInventoryScreenTest, AnEmptyCatalogueInvitesTheFirstMedicine) {
  MedicineInventoryScreen* screen = open(testing::ShopBuilder().build());
  ASSERT_NE(screen->emptyState(), nullptr);
  EXPECT_TRUE(labelTexts(screen->emptyState()).contains(QStringLiteral("No medicines yet")));
  EXPECT_EQ(screen->showingLabel()->text(), QStringLiteral("Showing 0 of 0"));
  EXPECT_EQ(screen->pageLabel()->text(), QStringLiteral("Page 0 of 0"));
  EXPECT_FALSE(screen->previousButton()->isEnabled());
  EXPECT_FALSE(screen->nextButton()->isEnabled());
  const QStringList figures = labelTexts(screen);
  EXPECT_TRUE(figures.contains(QStringLiteral("NPR 0.00")));
}

TEST_F(MedicineInventoryScreenTest, RowsShowTheNearestRelevantBatch) {
  testing::ShopBuilder shop;
  // The ids hold a slash and a space so that the clicks below also check how ids are escaped in
  // routes. Alpha's only batch has expired with 4 units left, and Beta has no batch.
  shop.medicine(QStringLiteral("a/1"), QStringLiteral("Alpha"))
      .batch(QStringLiteral("b1"), QStringLiteral("a/1"), 4, DateTime::utc(2026, 10, 1), QStringLiteral("OLD-1"));
  shop.medicine(QStringLiteral("b 2"), QStringLiteral("Beta"));
  MedicineInventoryScreen* screen = open(shop.build());
  ASSERT_NE(screen->table(), nullptr);
  const QStringList texts = labelTexts(screen->table());
  EXPECT_TRUE(texts.contains(QStringLiteral("OLD-1"))) << "an expired batch still holding stock";
  EXPECT_TRUE(texts.contains(QStringLiteral("01 Oct 2026")));
  EXPECT_TRUE(texts.contains(QStringLiteral("No stocked batch")));
  EXPECT_TRUE(texts.contains(QStringLiteral("\u2014")));
  // The expired units are still on the shelf but cannot be sold, hence 0 sellable beside 4
  // physical.
  EXPECT_TRUE(texts.contains(QStringLiteral("0 sellable\n4 physical")));
  QStringList badges;
  for (const StatusBadge* badge : screen->table()->findChildren<StatusBadge*>()) {
    badges.append(badge->text());
    EXPECT_EQ(badge->color(), QColor::fromRgba(0xFFC9454B)) << "expired and out of stock are red here";
  }
  // The order matters here: Alpha's badge comes first, then Beta's.
  EXPECT_EQ(badges, (QStringList{QStringLiteral("Expired"), QStringLiteral("Out of stock")}));

  // A click changes only the scope's route here; the screen itself stays, so both buttons can be
  // tried in turn.
  screen->findChild<QPushButton*>(QStringLiteral("edit-b 2"))->click();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/b%202/edit"));
  screen->findChild<QPushButton*>(QStringLiteral("view-a/1"))->click();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/a%2F1"));
}

TEST_F(MedicineInventoryScreenTest, SearchingThatMatchesNothingOffersToClearTheFilters) {
  MedicineInventoryScreen* screen =
      open(testing::ShopBuilder().medicine(QStringLiteral("m1"), QStringLiteral("Alpha")).build());
  // Keys are sent to the field itself, so the path from typing to a new query is tested as well.
  QTest::keyClicks(screen->searchField(), QStringLiteral("zz"));
  waitUntil([&] { return screen->emptyState() != nullptr; });
  EXPECT_TRUE(labelTexts(screen->emptyState()).contains(QStringLiteral("No matching medicines")));
  screen->findChild<QPushButton*>(QStringLiteral("inventory-empty-action"))->click();
  waitUntil([&] { return screen->table() != nullptr; });
  // The field has to be emptied along with the query, or it would show a search that no longer
  // applies.
  EXPECT_TRUE(screen->searchField()->text().isEmpty());
}

TEST_F(MedicineInventoryScreenTest, TheRegisterFormKeepsItsInputAcrossTheBreakpoint) {
  MedicineInventoryScreen* screen =
      open(testing::ShopBuilder().medicine(QStringLiteral("m1"), QStringLiteral("Alpha")).build(), 1600);
  EXPECT_TRUE(screen->workArea()->isSideBySide());
  // The pointer is kept to show that the same form moves between the two layouts. A form rebuilt
  // at the breakpoint would lose what was typed.
  MedicineForm* form = screen->registerForm();
  qobject_cast<QLineEdit*>(form->input(medicine_field::name))->setText(QStringLiteral("Typed"));
  EXPECT_TRUE(form->controller().isDirty());
  surroundings.resize(900, 1200);
  testing::settle();
  EXPECT_FALSE(screen->workArea()->isSideBySide());
  EXPECT_EQ(screen->registerForm(), form);
  // The form now sits in a collapsed tile, so this also shows that hiding it does not drop its
  // input.
  EXPECT_EQ(form->inputText(medicine_field::name), QStringLiteral("Typed"));
  EXPECT_FALSE(screen->workArea()->isTileExpanded()) << "the tile starts collapsed";
  surroundings.resize(1600, 1200);
  testing::settle();
  EXPECT_TRUE(screen->workArea()->isSideBySide());
  EXPECT_EQ(form->inputText(medicine_field::name), QStringLiteral("Typed"));
}

TEST_F(MedicineInventoryScreenTest, TabTakesTheFiltersTheListThePagerThenTheRegisterForm) {
  MedicineInventoryScreen* screen = open(testing::ShopBuilder()
                                             .medicine(QStringLiteral("m1"), QStringLiteral("Alpha"))
                                             .medicine(QStringLiteral("m2"), QStringLiteral("Beta"))
                                             .build(),
                                         1600);
  ASSERT_NE(screen->table(), nullptr);
  // Where each control Tab stops at stands, top to bottom.
  const auto placeOf = [&](QWidget* stop) {
    // The tile header counts as part of the form because it opens it. The order of these tests
    // does not matter, as the areas do not overlap.
    if (screen->registerForm()->isAncestorOf(stop) || stop == screen->workArea()->tileHeader()) return 3;
    if (stop == screen->previousButton() || stop == screen->nextButton()) return 2;
    if (screen->table()->isAncestorOf(stop)) return 1;
    // Whatever is left counts as a filter above the list, so an unknown stop after the table
    // breaks the sorted order and fails the test.
    return 0;
  };
  // The form beside the list, then in the opened tile under it.
  const struct {
    int width;
    bool sideBySide;
  } cases[] = {{1600, true}, {900, false}};
  for (const auto& c : cases) {
    surroundings.resize(c.width, 1200);
    testing::settle();
    ASSERT_EQ(screen->workArea()->isSideBySide(), c.sideBySide) << c.width;
    // In the narrow layout the form's fields can be reached only while the tile is open;
    // collapsed, just its header would be left to check.
    screen->workArea()->setTileExpanded(true);
    testing::settle();
    QList<int> places;
    for (QWidget* stop : tabStops(screen)) {
      // Hidden and disabled stops are skipped. Two medicines fit on one page, so both pager
      // buttons are disabled and place 2 need not occur.
      if (stop->isVisible() && stop->isEnabled()) places.append(placeOf(stop));
    }
    // An empty list is sorted too, so the table and the form are first required to have stops at
    // all.
    EXPECT_TRUE(places.contains(1) && places.contains(3)) << c.width;
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << c.width << ": " << ::testing::PrintToString(places);
  }
}

TEST_F(MedicineInventoryScreenTest, AWorkspaceThatCannotLoadShowsOnlyTheRetryCard) {
  auto seed = std::make_shared<testing::FlakySeed>(
      testing::ShopBuilder().medicine(QStringLiteral("m1"), QStringLiteral("Alpha")).build());
  seed->failing = true;
  scope = testing::scopeSettledOver(seed);
  auto* screen = new MedicineInventoryScreen(*scope);
  surroundings.show(screen, 1400, 1200);
  // The button exists before the failure is known and is only hidden, so it can be found now and
  // its visibility awaited.
  auto* retry = screen->findChild<QPushButton*>(QStringLiteral("inventory-retry"));
  ASSERT_NE(retry, nullptr);
  waitUntil([&] { return retry->isVisible(); });
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("inventory-failure"))->isVisible());
  // Either no form or a hidden one is accepted, so the null check has to come first.
  EXPECT_FALSE(screen->registerForm() && screen->registerForm()->isVisible()) << "no form over a failed load";

  // The seed has to work again before the click, since the click starts the new load.
  seed->failing = false;
  retry->click();
  waitUntil([&] { return screen->table() != nullptr; });
  testing::settle();
  EXPECT_FALSE(retry->isVisible());
  EXPECT_TRUE(screen->registerForm()->isVisible());
  EXPECT_EQ(screen->showingLabel()->text(), QStringLiteral("Showing 1\u20131 of 1"));
}

TEST_F(MedicineInventoryScreenTest, TheLoadingLineShowsAtOnceOnlyWhileNoPageIsShown) {
  auto seed = std::make_shared<testing::FlakySeed>(
      testing::ShopBuilder().medicine(QStringLiteral("m1"), QStringLiteral("Alpha")).build());
  seed->holding = true;
  // The scope is made directly, without waiting for it to settle, because the first load must
  // still be held when the screen opens.
  scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = seed});
  auto* screen = new MedicineInventoryScreen(*scope);
  surroundings.show(screen, 1400, 1200);
  testing::settle();
  EXPECT_FALSE(screen->pageProgress()->isHidden()) << "nothing to keep in view yet";
  seed->answerHeld();
  waitUntil([&] { return screen->table() != nullptr; });
  EXPECT_FALSE(screen->pageProgress()->isVisible());

  // A reload keeps the shown page; its line waits for a slow answer.
  scope->dashboardProvider().invalidate();
  // The seed still holds its answers, so this second load stays pending until the next answerHeld.
  waitUntil([&] { return screen->controller().list().pageLoading(); });
  EXPECT_FALSE(screen->pageProgress()->isVisible());
  // The running timer with no visible line is the state wanted: the line is due only if the answer
  // outlasts the delay.
  EXPECT_TRUE(screen->progressDelay()->isActive());
  seed->answerHeld();
  waitUntil([&] { return !screen->controller().list().pageLoading(); });
  // An answer within the delay has to stop the timer, or the line would appear after the page had
  // already loaded.
  EXPECT_FALSE(screen->progressDelay()->isActive());
  EXPECT_FALSE(screen->pageProgress()->isVisible());
}

// The desktop window testers use, 1440 by 900, on the medicines page of the
// demo shop.
// Another page of as many rows changes what the rows' widgets show, not them.
TEST_F(MedicineInventoryScreenTest, TheNextPageShowsItsMedicinesInTheRowsOwnWidgets) {
  // Twenty medicines, m10 to m29, fill two pages of ten exactly. The row count therefore stays the
  // same, which is the case where the widgets are kept.
  testing::ShopBuilder shop;
  for (int n = 10; n < 30; ++n) shop.medicine(QStringLiteral("m%1").arg(n), QStringLiteral("Medicine %1").arg(n));
  MedicineInventoryScreen* screen = open(shop.build());
  auto* table = qobject_cast<VelTable*>(screen->table());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 10);
  // A QPointer becomes null when its widget is destroyed, so these tell kept widgets from new ones
  // without touching freed memory.
  const QPointer<QWidget> name = table->cellWidget(0, 0);
  const QPointer<QPushButton> view = table->findChild<QPushButton*>(QStringLiteral("view-m10"));
  ASSERT_NE(view, nullptr);

  screen->nextButton()->click();
  waitUntil([&] { return screen->pageLabel()->text() == QStringLiteral("Page 2 of 2"); });
  testing::settle();
  EXPECT_EQ(screen->table(), table);
  EXPECT_EQ(table->cellWidget(0, 0), name);
  EXPECT_TRUE(labelTexts(table).contains(QStringLiteral("Medicine 20")));
  EXPECT_FALSE(labelTexts(table).contains(QStringLiteral("Medicine 10")));
  ASSERT_FALSE(view.isNull());
  // The button that stood for m10 now carries the name of m20. The click below checks that its
  // action moved with it, since a handler bound to the old id would open the wrong medicine.
  EXPECT_EQ(view->objectName(), QStringLiteral("view-m20"));
  view->click();
  EXPECT_EQ(scope->routerProvider().location(), medicinePath(QStringLiteral("m20")));
}

// The page opened again in the same scope shows what was read for it at
// once, until the inventory changes.
TEST_F(MedicineInventoryScreenTest, APageOpenedAgainShowsWhatWasReadUntilTheInventoryChanges) {
  MedicineInventoryScreen* first =
      open(testing::ShopBuilder().medicine(QStringLiteral("m1"), QStringLiteral("Alpha")).build());
  ASSERT_NE(first->table(), nullptr);
  // The first screen is gone before the next is made, so what the next one shows at once can only
  // have been kept in the scope.
  delete first;
  testing::settle();

  {
    // This screen is never shown and no events run before the checks, so they see exactly what its
    // constructor found.
    MedicineInventoryScreen again(*scope);
    EXPECT_TRUE(again.controller().list().shownPage().has_value()) << "no new read before the first paint";
    EXPECT_FALSE(again.controller().list().pageLoading());
    EXPECT_NE(again.controller().workspaceSnapshot(), nullptr);
  }
  testing::settle();

  scope->inventoryRevisionProvider().invalidate();
  testing::settle();
  MedicineInventoryScreen changed(*scope);
  // Checked straight after construction too, before a new read could finish.
  EXPECT_TRUE(changed.controller().list().pageLoading()) << "a changed inventory is read again";
}

TEST(MedicineInventoryInTheWindow, EveryRowKeepsItsActionsInViewAndOpensItsMedicine) {
  // There is no fixture here, and Qt needs an application object before the first widget is made.
  testing::ensureWidgetApplication();
  // The scope is declared before the application window and so outlives it, which the window's
  // pages rely on.
  AppScope scope(AppScopeOverrides{.repository = testing::sessionOver(builtInDemoSnapshot()), .pages = carveloPages()});
  CarveloApp app(scope, false);
  app.resize(1440, 900);
  app.show();
  Router& router = scope.routerProvider();
  // Goes to the list and waits until the window's page is an inventory screen with a table; the
  // cast gives null while another page is still up. Pointers from an earlier call must not be used
  // after leaving the list.
  const auto openList = [&]() -> MedicineInventoryScreen* {
    router.go(QStringLiteral("/medicines"));
    MedicineInventoryScreen* screen = nullptr;
    waitUntil([&] {
      screen = qobject_cast<MedicineInventoryScreen*>(app.page());
      return screen && screen->table();
    });
    testing::settle();
    return screen;
  };
  MedicineInventoryScreen* screen = openList();
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->table(), nullptr);
  EXPECT_TRUE(screen->workArea()->isSideBySide()) << "the register form stands beside the list";
  auto* table = qobject_cast<VelTable*>(screen->table());
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->isOverflowing()) << "the list is narrower than its columns";

  // The items are copied because they are still needed after the clicks have left this page.
  const QList<MedicineDetails> items = screen->controller().list().shownPage()->items;
  ASSERT_GE(items.size(), 2);
  QWidget* viewport = table->scrollArea()->viewport();
  for (const MedicineDetails& item : items) {
    for (const QString& action : {QStringLiteral("view-"), QStringLiteral("edit-")}) {
      auto* button = table->findChild<QPushButton*>(action + item.medicine().id);
      ASSERT_NE(button, nullptr);
      // Positions are taken relative to the viewport, so a button scrolled out to the side would
      // fall outside 0 to its width. QRect's right edge is the last pixel inside, hence the strict
      // comparison.
      const QRect place(button->mapTo(viewport, QPoint(0, 0)), button->size());
      EXPECT_GE(place.left(), 0) << qPrintable(button->objectName());
      EXPECT_LT(place.right(), viewport->width()) << qPrintable(button->objectName());
      // Being in view is not enough: a button squeezed below its size hint would cut off its text.
      EXPECT_GE(button->width(), button->sizeHint().width()) << qPrintable(button->objectName());
    }
  }

  // A click anywhere on the first row, here on its selling rate.
  TableGrid* grid = table->table();
  // Grid row 0 is not a medicine; row 1 is the first one, which is why the click is expected to
  // open item 0.
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->grid()->cellRect(1, 2).center());
  EXPECT_EQ(router.location(), medicinePath(items.at(0).medicine().id));

  // Back on the list, the keyboard chooses the second row and Enter opens it.
  screen = openList();
  // The list was opened again, so the table and grid are looked up afresh.
  grid = qobject_cast<VelTable*>(screen->table())->table();
  // The first Down chooses the first row and the second Down the next, so Enter opens item 1.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}) QTest::keyClick(grid, key);
  EXPECT_EQ(router.location(), medicinePath(items.at(1).medicine().id));
  // The pages left go while their scope is still there.
  testing::settle();
}

// Save stands at the form's foot: after a registration the next medicine
// starts at the form's top, in its first field, wherever the form stands.
TEST(MedicineInventoryInTheWindow, AfterARegistrationTheFormStartsAgainAtItsTop) {
  testing::ensureWidgetApplication();
  // Records the layout each width really gave. The check at the end fails if both runs had the
  // same one, which would leave the other untested.
  QList<bool> layouts;
  int registered = 0;
  // Beside the list, and under it in a narrow window.
  for (const int width : {1440, 900}) {
    SCOPED_TRACE(width);
    // Each width gets its own scope and window, so the first registration cannot affect the second
    // run.
    AppScope scope(
        AppScopeOverrides{.repository = testing::sessionOver(builtInDemoSnapshot()), .pages = carveloPages()});
    CarveloApp app(scope, false);
    // The low height makes the page scroll, so that the first field and Save are not both in view.
    app.resize(width, 700);
    app.show();
    scope.routerProvider().go(QStringLiteral("/medicines"));
    MedicineInventoryScreen* screen = nullptr;
    waitUntil([&] {
      screen = qobject_cast<MedicineInventoryScreen*>(app.page());
      return screen && screen->table() && screen->registerForm();
    });
    testing::settle();
    layouts.append(screen->workArea()->isSideBySide());
    // A collapsed tile would keep the form out of the page, so there would be nothing to scroll
    // to.
    if (!screen->workArea()->isSideBySide()) screen->workArea()->setTileExpanded(true);
    MedicineForm* form = screen->registerForm();
    auto* page = app.findChild<QScrollArea*>(QStringLiteral("page-scroll-medicine-inventory"));
    ASSERT_NE(page, nullptr);
    QScrollBar* bar = page->verticalScrollBar();

    using namespace medicine_field;
    MedicineFormController& draft = form->controller();
    // Dates are counted from the form's own reference day, 30 days back for manufacture and 700
    // ahead for expiry, so they stay valid whatever day the scope uses.
    const QDate day = draft.referenceDate();
    const QString medicine = QStringLiteral("Zincovit Window %1").arg(++registered);
    draft.setText(name, medicine);
    draft.setText(mrp, QStringLiteral("30"));
    draft.setText(sellingRate, QStringLiteral("25.50"));
    draft.setText(batchNumber, QStringLiteral("ZW-01"));
    draft.setText(manufacturedAt, day.addDays(-30).toString(Qt::ISODate));
    draft.setText(expiresAt, day.addDays(700).toString(Qt::ISODate));
    draft.setText(initialQuantity, QStringLiteral("40"));
    draft.setText(purchaseRate, QStringLiteral("12"));
    // The scroll range has to match the finished layout before the page is moved to its maximum.
    testing::settle();
    // Where the user stands to press Save.
    bar->setValue(bar->maximum());
    // The first field wholly in the page's view.
    const auto nameInView = [&] {
      // Measured anew on each call, since scrolling moves the field. The whole rectangle must fit,
      // so a half-hidden field does not count.
      QWidget* input = form->input(name);
      const QRect shown(input->mapTo(page->viewport(), QPoint(0, 0)), input->size());
      return page->viewport()->rect().contains(shown);
    };
    // Without this the test could pass with no scrolling at all.
    ASSERT_FALSE(nameInView()) << "the first field is out of view";

    form->saveButton()->click();
    // The list narrowed to the one new medicine marks the end of the whole chain: saved, read
    // again and searched. A search text alone could still stand over the old page.
    waitUntil([&] {
      const InventoryListState& list = screen->controller().list();
      return list.search() == medicine && !list.pageLoading() && list.shownPage() &&
             list.shownPage()->items.size() == 1;
    });
    // The scroll back to the top may come after the list is ready, so it is awaited separately. It
    // is checked again after settling, in case a late layout change moves the field away.
    waitUntil(nameInView);
    testing::settle();
    EXPECT_TRUE(nameInView());
    // The reference still points to the same controller, so the form was emptied in place and not
    // replaced.
    EXPECT_EQ(draft.text(name), QString()) << "a fresh draft";
    EXPECT_EQ(app.focusWidget(), form->input(name));
  }
  EXPECT_EQ(layouts, (QList<bool>{true, false})) << "beside the list, then under it";
}

}  // namespace medicine_inventory_screen_test
}  // namespace carvelo
