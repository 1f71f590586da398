/*
 * Builds the records screen over sample data and works it as a user would, by clicking, typing and
 * resizing, then reads the widgets back. Many tests use a fixture that shows the screen alone; the
 * last two put it in the whole app window and reach it through the router, because cutting and
 * scrolling depend on the frame around it. Layout and loading go through the event loop, so a
 * change is usually followed by a settle or a wait before its effects are checked. Some tests hold
 * widgets across a change to prove that they are reused, not rebuilt.
 */
#include "features/records/records_screen.h"

#include "features/records/records_test_support.h"
#include "features/records/stock_adjustment_controller.h"
#include "features/records/stock_adjustment_form.h"
#include "features/settings/settings_test_support.h"
#include "ui/app/app_pages.h"
#include "ui/app/carvelo_app.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/theme.h"
#include "ui/design_system/vel_search_field.h"
#include "ui/design_system/vel_table.h"
#include "ui/shell/desktop_shell_layout.h"
#include "ui/shell/shell_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace records_screen_test {

// Never loads: every read fails.
class UnreadableRepository : public DemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override {
    return failedFuture<SnapshotPtr>(std::make_exception_ptr(std::runtime_error("disk gone")));
  }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

// `scope` is declared before `screen`, so it is built first and destroyed last; the screen is
// built on it.
struct ScreenFixture {
  explicit ScreenFixture(RecordsParameters parameters, bool mobile = false,
                         std::shared_ptr<DemoRepository> repository = testing::sessionOver(testing::recordsSnapshot()))
      : scope(testing::makeScope(std::move(repository), ApplicationMode::demo, mobile)),
        screen(*scope, std::move(parameters)) {
    screen.resize(1280, 900);
    screen.show();
    // The data arrives first, then the layout it causes; reading the widgets before both would
    // catch an unfinished page.
    testing::dashboardSettled(*scope);
    testing::shellSettle();
  }

  std::unique_ptr<AppScope> scope;
  RecordsScreen screen;
};

TEST(RecordsScreen, ReportsShowTheSalesTablePagedWithItsChips) {
  ScreenFixture f({.view = RecordView::sales, .reportMode = true});
  EXPECT_EQ(f.screen.header()->title(), QStringLiteral("Reports"));
  ASSERT_NE(f.screen.reportTypeBox(), nullptr);
  EXPECT_EQ(f.screen.reportTypeBox()->currentText(), QStringLiteral("Sales"));
  EXPECT_TRUE(f.screen.periodChips()->isVisible());
  EXPECT_FALSE(f.screen.statusBox()->isVisible());
  EXPECT_EQ(f.screen.pagerLabel()->text(), QStringLiteral("Page 1 of 2 \u00b7 25 rows per page"));
  EXPECT_FALSE(f.screen.previousButton()->isEnabled());
  ASSERT_NE(f.screen.table()->table(), nullptr);
  EXPECT_EQ(f.screen.table()->table()->rowCount(), 25);
  EXPECT_EQ(f.screen.table()->table()->titles().last(), QStringLiteral("Details"));

  f.screen.nextButton()->click();
  testing::shellSettle();
  EXPECT_EQ(f.screen.pagerLabel()->text(), QStringLiteral("Page 2 of 2 \u00b7 25 rows per page"));
  EXPECT_EQ(f.screen.table()->table()->rowCount(), 1);

  // The keystrokes go through the field's own input path, unlike setText(), so the search reacts
  // as it does to a user.
  QTest::keyClicks(f.screen.searchField(), QStringLiteral("zz"));
  testing::shellSettle();
  EXPECT_TRUE(f.screen.emptyText()->isVisible());
  EXPECT_EQ(f.screen.pagerLabel()->text(), QStringLiteral("Page 0 of 0 \u00b7 25 rows per page"));

  // Inventory reconciliation in report mode: no chips, the status filter and the form.
  f.screen.reportTypeBox()->setCurrentIndex(0);
  // Setting the index from code does not emit activated(), which Qt sends only for a user's
  // choice, so the test sends it.
  emit f.screen.reportTypeBox()->activated(0);
  testing::shellSettle();
  EXPECT_EQ(f.screen.controller()->view(), RecordView::stock);
  EXPECT_FALSE(f.screen.periodChips()->isVisible());
  EXPECT_TRUE(f.screen.statusBox()->isVisible());
  ASSERT_NE(f.screen.adjustmentForm(), nullptr);
  EXPECT_TRUE(f.screen.adjustmentForm()->isVisible());
}

// A search changes the summary's values, not its widgets.
TEST(RecordsScreen, ASearchKeepsTheSummaryFiguresAndChangesTheirValues) {
  ScreenFixture f({.view = RecordView::sales, .reportMode = true});
  // A QPointer turns null when its widget is deleted, so a label that was rebuilt shows up as null
  // and not as a dangling pointer.
  const auto values = [&f] {
    QList<QPointer<QLabel>> found;
    for (QLabel* value : f.screen.findChildren<QLabel*>(QStringLiteral("records-summary-value"))) found.append(value);
    return found;
  };
  const QList<QPointer<QLabel>> before = values();
  ASSERT_FALSE(before.isEmpty());
  const QString firstBefore = before.first()->text();

  QTest::keyClicks(f.screen.searchField(), QStringLiteral("zz"));
  testing::shellSettle();
  const QList<RecordSummary> summaries = f.screen.controller()->summaries();
  ASSERT_EQ(summaries.size(), before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    ASSERT_FALSE(before[i].isNull()) << i;
    EXPECT_EQ(before[i]->text(), summaries[i].value) << i;
  }
  EXPECT_EQ(values(), before);
  // Without this the test would also pass if the search had changed nothing.
  EXPECT_NE(before.first()->text(), firstBefore);
}

// Another page changes what the table's widgets show, not them.
TEST(RecordsScreen, AnotherPageShowsItsRowsInTheTablesOwnWidgets) {
  ScreenFixture f({.view = RecordView::sales, .reportMode = true}, false,
                  testing::sessionOver(testing::recordsSnapshot(60)));
  VelTable* table = f.screen.table()->table();
  ASSERT_EQ(table->rowCount(), 25);
  const int details = static_cast<int>(table->titles().size()) - 1;
  const QPointer<QWidget> reference = table->cellWidget(0, 0);
  const QPointer<QWidget> actions = table->cellWidget(0, details);
  ASSERT_FALSE(reference.isNull());
  ASSERT_FALSE(actions.isNull());

  f.screen.nextButton()->click();
  testing::shellSettle();
  ASSERT_EQ(f.screen.table()->table(), table);
  EXPECT_EQ(table->cellWidget(0, 0), reference);
  EXPECT_EQ(table->cellWidget(0, details), actions);
  // Matches are counted from zero across pages, so 25 is the first row of page two, now standing
  // in table row 0.
  const DesktopRecord shown = f.screen.controller()->matchingRow(25);
  EXPECT_EQ(qobject_cast<QLabel*>(reference.data())->text(),
            f.screen.controller()->pageModel()->index(0, 0).data().toString());
  // The click goes through the same actions cell that served page one, so a target left over from
  // the first row would show here.
  auto* invoice = actions->findChild<QPushButton*>();
  ASSERT_NE(invoice, nullptr);
  invoice->click();
  EXPECT_EQ(f.scope->routerProvider().location(), RecordsController::invoiceLink(shown))
      << "the link leads to the row it now stands in";
}

TEST(RecordsScreen, AFailedLoadShowsOnlyTheRetry) {
  // Both the load and the reset of this repository fail, so the screen never gets a snapshot to
  // show.
  ScreenFixture f({.view = RecordView::stock}, false, std::make_shared<UnreadableRepository>());
  EXPECT_TRUE(f.screen.failureCard()->isVisible());
  EXPECT_FALSE(f.screen.body()->isVisible());
  auto* retry = f.screen.findChild<QPushButton*>(QStringLiteral("records-retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Records unavailable \u2014 Retry"));
}

TEST(RecordsScreen, AnUnknownLineSaysSoWithTheWayBack) {
  // No line has this id; the screen shows its detail card with a message in it, while the list
  // stays hidden.
  ScreenFixture f({.view = RecordView::transactions, .lineId = "missing"});
  ASSERT_NE(f.screen.detailCard(), nullptr);
  EXPECT_TRUE(f.screen.detailCard()->isVisible());
  EXPECT_FALSE(f.screen.body()->isVisible());
  auto* missing = f.screen.findChild<QLabel*>(QStringLiteral("records-detail-missing"));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->text(), kTransactionNotFound);
  f.screen.findChild<QPushButton*>(QStringLiteral("records-all-transactions"))->click();
  EXPECT_EQ(f.scope->routerProvider().location(), QStringLiteral("/transactions"));
}

TEST(RecordsScreen, ThePhoneKeepsTheAdjustmentFormBehindItsToggle) {
  // The `true` asks for the phone layout, where the form starts closed.
  ScreenFixture f({.view = RecordView::stock}, true);
  auto* toggle = f.screen.findChild<QPushButton*>(QStringLiteral("records-adjustment-toggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), QStringLiteral("Adjust batch stock"));
  ASSERT_NE(f.screen.adjustmentForm(), nullptr);
  EXPECT_FALSE(f.screen.adjustmentForm()->isVisible());
  toggle->click();
  testing::shellSettle();
  EXPECT_EQ(toggle->text(), QStringLiteral("Hide adjustment form"));
  EXPECT_TRUE(f.screen.adjustmentForm()->isVisible());
  f.screen.adjustmentForm()->reasonField()->setText(QStringLiteral("kept"));
  // setText() does not emit textEdited(), which Qt keeps for typing, so it is sent by hand to let
  // the form take the text into its draft.
  emit f.screen.adjustmentForm()->reasonField()->textEdited(QStringLiteral("kept"));
  toggle->click();
  toggle->click();
  EXPECT_EQ(f.screen.adjustmentForm()->reasonField()->text(), QStringLiteral("kept")) << "the draft stays while hidden";
}

TEST(RecordsScreen, ExportShowsProgressThenTheOutcome) {
  auto exporter = std::make_shared<testing::FakeExporter>();
  testing::ensureShellApplication();
  auto scope = testing::makeScope(testing::sessionOver(testing::recordsSnapshot()));
  // Built by hand and not through the fixture, because the exporter has to be passed in.
  RecordsScreen screen(*scope, {.view = RecordView::sales, .reportMode = true}, {.exporter = exporter});
  screen.show();
  testing::dashboardSettled(*scope);
  screen.exportButton()->click();
  // Checked before the test waits on anything, so the click itself must switch the button off;
  // that also keeps the wait below from ending at once.
  EXPECT_FALSE(screen.exportButton()->isEnabled());
  EXPECT_TRUE(screen.exportProgress()->isVisible());
  testing::waitUntil([&] { return screen.exportButton()->isEnabled(); });
  EXPECT_FALSE(screen.exportProgress()->isVisible());
  EXPECT_EQ(screen.exportMessage()->text(), kReportSaved);
  EXPECT_EQ(exporter->saves, 1);
}

TEST(RecordsScreen, RowLinksKeepTheirWholeLabelsAndTheTableScrollsInstead) {
  testing::ensureShellApplication();
  auto scope = testing::makeScope(testing::sessionOver(testing::recordsSnapshot()));
  // The theme reaches the page once it is placed, as in the app's frame.
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  auto* layout = new QVBoxLayout(&root);
  root.resize(900, 900);
  root.show();
  // The layout hands the screen to `root`, which deletes it; `root` was declared after the scope,
  // so the screen is gone before the scope is.
  auto* screen = new RecordsScreen(*scope, {.view = RecordView::stock});
  layout->addWidget(screen);
  testing::dashboardSettled(*scope);
  testing::shellSettle();
  int links = 0;
  for (QPushButton* link : screen->findChildren<QPushButton*>()) {
    if (link->text() != QStringLiteral("Medicine details")) continue;
    ++links;
    EXPECT_GE(link->width(), link->sizeHint().width());
  }
  // One link for each of the three batches; it also stops the loop from passing with nothing
  // checked.
  EXPECT_EQ(links, 3);
  // In a window 900 pixels wide the table needs more than its place, and it has to scroll instead
  // of squeezing the buttons.
  EXPECT_TRUE(screen->table()->table()->isOverflowing());
}

// The page that scrolls `part`: its nearest scroll area.
const QScrollArea* pageOf(const QWidget* part) {
  // Starts at the parent, so a part that is itself a scroll area is not taken for its own page.
  // Gives null when no ancestor scrolls.
  for (const QWidget* up = part->parentWidget(); up; up = up->parentWidget()) {
    if (const auto* page = qobject_cast<const QScrollArea*>(up)) return page;
  }
  return nullptr;
}

TEST(RecordsScreenInTheWindow, NothingIsCutFromTheNarrowestWindowUp) {
  testing::ensureShellApplication();
  AppScope scope(
      AppScopeOverrides{.repository = testing::sessionOver(testing::recordsSnapshot()), .pages = carveloPages()});
  CarveloApp app(scope, false);
  // Below this the frame scrolls sideways and the page keeps its width.
  const int narrowest = DesktopFrameLayout::kRailWidth + DesktopFrameLayout::kMinimumPageWidth;
  app.resize(narrowest, 900);
  app.show();
  for (const char* location : {"/reports", "/stock", "/alerts", "/transactions", "/transactions?lineId=line-1"}) {
    scope.routerProvider().go(QString::fromUtf8(location));
    RecordsScreen* screen = nullptr;
    // Going to a route may replace the page, so it is looked up on every poll. A location with a
    // line id shows the detail card instead of the body, and either one means the page is ready.
    testing::waitUntil([&] {
      screen = qobject_cast<RecordsScreen*>(app.page());
      return screen && (screen->body()->isVisible() || (screen->detailCard() && screen->detailCard()->isVisible()));
    });
    ASSERT_NE(screen, nullptr) << location;
    const QScrollArea* page = pageOf(screen->exportButton());
    ASSERT_NE(page, nullptr);
    for (int width : {narrowest, 480, 760, 1024, 1199, 1440}) {
      app.resize(width, 900);
      testing::shellSettle();
      SCOPED_TRACE(::testing::Message() << location << " " << width << " wide");
      const QWidget* viewport = page->viewport();
      EXPECT_LE(page->widget()->width(), viewport->width()) << "nothing widens the page past what it shows";
      if (QString::fromUtf8(location) == QStringLiteral("/reports")) {
        EXPECT_TRUE(screen->periodChips()->isVisible());
        EXPECT_TRUE(screen->exportButton()->isVisible());
      }
      // Every button whole (the period chips and the export among them);
      // outside a table, which scrolls sideways, inside the page too.
      for (const QPushButton* part : screen->findChildren<QPushButton*>()) {
        if (!part->isVisible()) continue;
        SCOPED_TRACE(part->text().toStdString());
        EXPECT_GE(part->width(), part->sizeHint().width());
        bool inTable = false;
        for (const QWidget* up = part->parentWidget(); up && !inTable; up = up->parentWidget()) {
          inTable = qobject_cast<const VelTable*>(up) != nullptr;
        }
        if (inTable) continue;
        // Positions are taken in the viewport's coordinates. QRect's right edge is left + width -
        // 1: a 100 wide button at 300 ends at 399 and just fits a viewport of 400, hence the
        // strict comparison.
        const QRect place(part->mapTo(viewport, QPoint(0, 0)), part->size());
        EXPECT_GE(place.left(), 0);
        EXPECT_LT(place.right(), viewport->width());
      }
    }
    // The next location opens at the narrowest width again, so its first layout is made there and
    // not in a wide window.
    app.resize(narrowest, 900);
  }
  testing::shellSettle();
}

TEST(RecordsScreenInTheWindow, TheAdjustmentsRefusalComesIntoView) {
  testing::ensureShellApplication();
  const int narrowest = DesktopFrameLayout::kRailWidth + DesktopFrameLayout::kMinimumPageWidth;
  // Each size gets its own scope and app, so no scroll position or message carries over.
  for (const QSize size : {QSize(1440, 900), QSize(narrowest, 700)}) {
    SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
    AppScope scope(
        AppScopeOverrides{.repository = testing::sessionOver(testing::recordsSnapshot()), .pages = carveloPages()});
    CarveloApp app(scope, false);
    app.resize(size);
    app.show();
    scope.routerProvider().go(QStringLiteral("/stock"));
    RecordsScreen* screen = nullptr;
    testing::waitUntil([&] {
      screen = qobject_cast<RecordsScreen*>(app.page());
      return screen && screen->body()->isVisible() && screen->adjustmentForm() && screen->adjustmentForm()->isVisible();
    });
    ASSERT_NE(screen, nullptr);
    StockAdjustmentForm* form = screen->adjustmentForm();
    const QScrollArea* page = pageOf(form);
    ASSERT_NE(page, nullptr);
    // Settled first, so that a late layout does not move the page after it is set to the top.
    testing::shellSettle();
    // The page as it opens, at the list above the form.
    page->verticalScrollBar()->setValue(0);
    // The form is untouched, so saving is refused as incomplete. The page was just put at its top,
    // so where the message ends up does not depend on where the page happened to stand.
    form->saveButton()->click();
    testing::shellSettle();
    QLabel* message = form->messageLabel();
    ASSERT_EQ(message->text(), kAdjustmentIncomplete);
    const QRect place(message->mapTo(page->viewport(), QPoint(0, 0)), message->size());
    // The whole message has to be inside the visible part, not just a corner of it.
    EXPECT_TRUE(page->viewport()->rect().contains(place))
        << "the refusal at " << place.y() << ".." << place.bottom() << " of " << page->viewport()->height();
  }
}

}  // namespace records_screen_test
}  // namespace carvelo
