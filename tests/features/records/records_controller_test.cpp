/*
 * Drives the records controller without building a screen: a test opens it on a view, hands it a
 * snapshot, changes search, period, view or route parameters, and reads back the page model,
 * counts, texts and links. The fixture stands in for the outside world with a fake exporter and a
 * date picker that answers at once from a field. Paging, totals and exports are checked against
 * the same list of matching rows, of which the page model shows at most 25. Page numbers read
 * through window() start at zero, while the pager text starts at one.
 */
#include "features/records/records_controller.h"

#include "app/app_scope.h"
#include "core/support/errors.h"
#include "features/records/records_page_model.h"
#include "features/records/records_test_support.h"
#include "features/settings/settings_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

namespace carvelo {
namespace records_controller_test {

using testing::waitUntil;

// Members are destroyed in reverse order, so the controller goes first, while the scope it was
// built on and the fields its date picker uses still exist.
class RecordsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    // Runs before the test body, so a test that replaces `shop` afterwards changes what open()
    // shows, while this repository was made from the default snapshot.
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = testing::sessionOver(shop)});
  }

  // The returned reference lasts until the next open(), which replaces the controller. The
  // snapshot is pushed in directly, so the rows are there on return without waiting for a load.
  RecordsController& open(RecordsParameters parameters) {
    controller = std::make_unique<RecordsController>(
        *scope, std::move(parameters),
        RecordsServices{.exporter = exporter, .pickDateRange = [this](const DateRangeRequest& request) {
                          // Records what was asked before answering; an empty `pick` plays the
                          // user dismissing the dialog.
                          requests.append(request);
                          return readyFuture(pick);
                        }});
    controller->showSnapshot(shop);
    return *controller;
  }

  // Lists the current page only, so at most 25 ids come back however many records match.
  QStringList shownIds() const {
    QStringList ids;
    for (int row = 0; row < controller->pageModel()->rowCount(); ++row) {
      ids.append(controller->pageModel()->recordAt(row).id);
    }
    return ids;
  }

  // The flag has to be up as soon as exportCsv() returns; otherwise the wait below would end
  // before the export had begun.
  void exportAndWait() {
    controller->exportCsv();
    EXPECT_TRUE(controller->exporting());
    waitUntil([&] { return !controller->exporting(); });
  }

  // The default holds 26 sales dated this year and one from 2024, sale-900.
  SnapshotPtr shop = testing::recordsSnapshot();
  std::unique_ptr<AppScope> scope;
  std::shared_ptr<testing::FakeExporter> exporter = std::make_shared<testing::FakeExporter>();
  std::optional<DateSpan> pick;
  QList<DateRangeRequest> requests;
  std::unique_ptr<RecordsController> controller;
};

TEST_F(RecordsControllerTest, PagesTwentyFiveRowsAtATimeThroughTheModel) {
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  ASSERT_EQ(records.matchingCount(), 26) << "this year's sales; the 2024 one is outside the yearly period";
  EXPECT_EQ(records.pagerText(), QStringLiteral("Page 1 of 2 \u00b7 25 rows per page"));
  EXPECT_EQ(records.pageModel()->rowCount(), 25);
  EXPECT_EQ(records.pageModel()->columnCount(), 7) << "the six columns and Details";
  EXPECT_FALSE(records.canGoBack());
  EXPECT_TRUE(records.canGoOn());
  records.nextPage();
  EXPECT_EQ(records.pagerText(), QStringLiteral("Page 2 of 2 \u00b7 25 rows per page"));
  EXPECT_EQ(records.pageModel()->rowCount(), 1);
  EXPECT_FALSE(records.canGoOn());
  records.nextPage();
  EXPECT_EQ(records.window().shown, 1) << "no page after the last";

  // The search is made from page two; with no matches both pager numbers drop to zero instead of
  // reading page 1 of 0.
  records.setSearch(QStringLiteral("no such record"));
  EXPECT_EQ(records.pagerText(), QStringLiteral("Page 0 of 0 \u00b7 25 rows per page"));
  EXPECT_FALSE(records.canGoBack());
  EXPECT_FALSE(records.canGoOn());
  EXPECT_EQ(records.pageModel()->rowCount(), 0);
}

TEST_F(RecordsControllerTest, SearchFiltersTheBuiltRowsAndReturnsToTheFirstPage) {
  // 80 sales make four pages of 25, 25, 25 and 5, so two steps forward land on index 2 with a page
  // to spare.
  shop = testing::recordsSnapshot(80);
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  const DesktopRecords* built = records.records();
  records.nextPage();
  records.nextPage();
  ASSERT_EQ(records.window().shown, 2);

  // Each keystroke narrows the same built rows; the view is not rebuilt.
  for (const QString& typed : {QStringLiteral("b"), QStringLiteral("bi"), QStringLiteral("bik")}) {
    records.setSearch(typed);
    EXPECT_EQ(records.records(), built);
    EXPECT_EQ(records.window().shown, 0) << typed.toStdString();
  }
  EXPECT_EQ(records.matchingCount(), 40) << "every second sale is Bikash's";
  records.setSearch(QStringLiteral("Bikash "));
  EXPECT_EQ(records.matchingCount(), 40);
  // The id is sale-3, without the padding zeros, so the match cannot come from the id.
  records.setSearch(QStringLiteral("sale-0003"));
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("sale-3")});
  records.setSearch(QString());
  EXPECT_EQ(records.matchingCount(), 80) << "a shorter search widens again";
  EXPECT_EQ(records.records(), built);
}

TEST_F(RecordsControllerTest, SummariesCoverEveryMatchingPage) {
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  // 100 × (1 + … + 26) paisa.
  EXPECT_EQ(records.summaries(),
            (QList<RecordSummary>{{QStringLiteral("Net sales entries"), QStringLiteral("NPR 351.00")}}));
  EXPECT_EQ(records.summaryNote(),
            QStringLiteral("26 matching records. Totals include every matching page, not just the visible rows."));
  EXPECT_EQ(records.countLine(), QStringLiteral("26 records \u00b7 2026-08-15 reference date"));
  records.setSearch(QStringLiteral("asha"));
  // Thirteen odd numbers, 1 + 3 + … + 25 = 169, times 100 paisa.
  EXPECT_EQ(records.summaries().at(0).value, QStringLiteral("NPR 169.00")) << "the odd sales";
}

TEST_F(RecordsControllerTest, TheCountLinesAgreeWithTheirNumber) {
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  // One is singular; zero and seven are plural. The seven for sale-002 are numbers 20 to 26, as
  // the four-digit references 0020 to 0026 contain the text.
  const struct {
    const char* search;
    const char* count;
    const char* note;
  } cases[] = {{"nobody", "0 records", "0 matching records"},
               {"sale-0003", "1 record", "1 matching record"},
               {"sale-002", "7 records", "7 matching records"}};
  for (const auto& c : cases) {
    records.setSearch(QString::fromLatin1(c.search));
    EXPECT_EQ(records.countLine(), QString::fromLatin1(c.count) + QStringLiteral(" \u00b7 2026-08-15 reference date"));
    EXPECT_EQ(records.summaryNote(),
              QString::fromLatin1(c.note) +
                  QStringLiteral(". Totals include every matching page, not just the visible rows."));
  }
}

TEST_F(RecordsControllerTest, AReferenceSearchesEveryRecordedDate) {
  // Opening by reference drops the period, since the yearly default would hide this 2024 sale.
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true, .reference = "SALE-0900"});
  EXPECT_EQ(records.search(), QStringLiteral("SALE-0900"));
  EXPECT_TRUE(records.allDates());
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("sale-900")});

  // Choosing a period ends the all-dates state but leaves the reference in the search, so going
  // back to all dates finds the one sale again.
  records.choosePeriod(ReportingPeriod::monthly);
  EXPECT_FALSE(records.allDates());
  EXPECT_EQ(records.matchingCount(), 0) << "nothing this month";
  records.chooseAllRecorded();
  EXPECT_EQ(records.matchingCount(), 1);
}

TEST_F(RecordsControllerTest, CustomPeriodAsksForDatesAndADismissalChangesNothing) {
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  records.chooseAllRecorded();
  records.choosePeriod(ReportingPeriod::custom);
  waitUntil([&] { return !records.pickingDates(); });
  ASSERT_EQ(requests.size(), 1);
  // The range offered ends at the snapshot's reference date and has no initial span, because no
  // custom range was chosen yet.
  EXPECT_EQ(requests.front(), (DateRangeRequest{.first = QDate(1900, 1, 1),
                                                .last = QDate(2026, 8, 15),
                                                .current = QDate(2026, 8, 15),
                                                .initial = std::nullopt}));
  EXPECT_TRUE(records.allDates());
  // The yearly period stays remembered beneath the all-dates state; the count of 27 is the 26
  // sales of this year and the 2024 one.
  EXPECT_EQ(records.period(), ReportingPeriod::yearly);
  EXPECT_EQ(records.matchingCount(), 27);

  pick = DateSpan{QDate(2024, 1, 1), QDate(2024, 12, 31)};
  records.choosePeriod(ReportingPeriod::custom);
  waitUntil([&] { return !records.pickingDates(); });
  EXPECT_FALSE(records.allDates());
  EXPECT_EQ(records.period(), ReportingPeriod::custom);
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("sale-900")});
  pick.reset();
  records.choosePeriod(ReportingPeriod::custom);
  waitUntil([&] { return !records.pickingDates(); });
  // The third request offers the range in force as its starting point, and dismissing it keeps
  // that range.
  EXPECT_EQ(requests.last().initial, (DateSpan{QDate(2024, 1, 1), QDate(2024, 12, 31)}));
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("sale-900")}) << "the previous range stays";
}

TEST_F(RecordsControllerTest, ReportTypeKeepsThePeriodButClearsTheBatchStatus) {
  RecordsController& records = open({.view = RecordView::stock, .reportMode = true});
  EXPECT_EQ(records.title(), QStringLiteral("Reports"));
  EXPECT_EQ(records.subtitle(), QStringLiteral("Stock levels and expiry"));
  EXPECT_FALSE(records.periodApplies());
  records.setStatusFilter(InventoryStatus::expired);
  EXPECT_EQ(shownIds(), QStringList{QStringLiteral("b3")});
  // A detour through sales changes the period and comes back: the status filter is gone, so all
  // three batches show, where keeping `expired` would leave one.
  records.setView(RecordView::sales);
  records.choosePeriod(ReportingPeriod::monthly);
  records.setView(RecordView::stock);
  EXPECT_FALSE(records.statusFilter());
  EXPECT_EQ(records.matchingCount(), 3);
  records.setView(RecordView::purchases);
  EXPECT_EQ(records.period(), ReportingPeriod::monthly);
  EXPECT_EQ(records.subtitle(), QStringLiteral("Confirmed sales, purchases, payments and expenses"));
  for (RecordView view : {RecordView::customerBalances, RecordView::supplierPayables, RecordView::alerts}) {
    records.setView(view);
    EXPECT_FALSE(records.periodApplies()) << toName(view).toStdString();
  }
}

TEST_F(RecordsControllerTest, AlertsListEveryStockedBatchAndFilterByExpiry) {
  RecordsController& records = open({.view = RecordView::alerts});
  EXPECT_EQ(records.title(), QStringLiteral("Alerts"));
  // The three narrower filters split the batches among them, one each, and each setting replaces
  // the one before.
  const struct {
    ExpiryFilter filter;
    QStringList ids;
  } cases[] = {
      {ExpiryFilter::all, {"b3", "b2", "b1"}},
      {ExpiryFilter::healthy, {"b1"}},
      {ExpiryFilter::expiringSoon, {"b2"}},
      {ExpiryFilter::expired, {"b3"}},
  };
  for (const auto& row : cases) {
    records.setExpiryFilter(row.filter);
    EXPECT_EQ(shownIds(), row.ids) << static_cast<int>(row.filter);
  }
  // The last case left only expired batches, so row 0 is b3 and its link names that batch.
  EXPECT_EQ(records.rowActions(records.matchingRow(0)),
            (QList<RecordAction>{{QStringLiteral("Medicine details"), QStringLiteral("/medicines/m1?batchId=b3")}}));
}

TEST_F(RecordsControllerTest, RowLinks) {
  RecordsController& records = open({.view = RecordView::transactions});
  ASSERT_EQ(records.matchingCount(), 1) << "the pending line, which no movement posts";
  EXPECT_EQ(records.rowActions(records.matchingRow(0)),
            (QList<RecordAction>{
                {QStringLiteral("Transaction record"), QStringLiteral("/transactions?lineId=line-2&medicineId=m1")},
                {QStringLiteral("Medicine details"), QStringLiteral("/medicines/m1?batchId=b1")}}));
  // Without a reference the link falls back to the record's own id, with the colon escaped; once a
  // reference is set, it wins.
  DesktopRecord orphan{.id = QStringLiteral("return:r1")};
  EXPECT_EQ(RecordsController::invoiceLink(orphan), QStringLiteral("/invoices?saleId=return%3Ar1"));
  orphan.reference = QStringLiteral("sale-1");
  EXPECT_EQ(RecordsController::invoiceLink(orphan), QStringLiteral("/invoices?saleId=sale-1"));
  EXPECT_EQ(records.rowActions(DesktopRecord{.id = QStringLiteral("x")}),
            (QList<RecordAction>{{QStringLiteral("Catalog link unavailable"), std::nullopt}}));
  // The slash is escaped as well, so the id stays one path segment.
  EXPECT_EQ(RecordsController::medicineLink(QStringLiteral("a/b c")), QStringLiteral("/medicines/a%2Fb%20c"));
}

TEST_F(RecordsControllerTest, LineDetailShowsTheLineOrSaysItIsMissing) {
  RecordsController& records = open({.view = RecordView::transactions, .lineId = "line-1"});
  ASSERT_TRUE(records.detail());
  const TransactionDetails& line = *records.detail();
  EXPECT_EQ(line.reference, QStringLiteral("SALE-0001"));
  EXPECT_EQ(line.statusText, QStringLiteral("Confirmed"));
  EXPECT_EQ(line.values.last(), (QPair<QString, QString>{QStringLiteral("Net amount"), QStringLiteral("NPR 24.00")}));
  // The return address is itself a location with a query, so it is escaped whole; bare, its &
  // would end the returnTo value.
  EXPECT_EQ(RecordsController::detailInvoiceLink(line),
            QStringLiteral("/invoices?saleId=sale-1&returnTo=%2Ftransactions%3FlineId%3Dline-1%26medicineId%3Dm1"));
  EXPECT_EQ(RecordsController::batchHistoryLink(line), QStringLiteral("/transactions?medicineId=m1&batchId=b1"));

  records.updateParameters({.view = RecordView::transactions, .medicineId = "m2", .lineId = "line-1"});
  EXPECT_FALSE(records.detail()) << "the line belongs to another medicine";
  records.updateParameters({.view = RecordView::transactions, .lineId = "line-2"});
  ASSERT_TRUE(records.detail());
  EXPECT_EQ(records.detail()->statusText, QStringLiteral("Pending (excluded)"));
  EXPECT_FALSE(records.detail()->invoiceSaleId) << "only a confirmed line opens its invoice";
}

TEST_F(RecordsControllerTest, NewRouteQueriesResetTheSearchAndOpenTheForm) {
  RecordsController& records = open({.view = RecordView::transactions});
  records.setSearch(QStringLiteral("typed"));
  records.updateParameters({.view = RecordView::transactions, .lineId = "line-9"});
  EXPECT_EQ(records.search(), QStringLiteral("typed")) << "a line alone keeps the search";
  // A reference replaces typed text and widens the dates, because the record may lie outside the
  // period.
  records.updateParameters({.view = RecordView::transactions, .reference = "SALE-0001"});
  EXPECT_EQ(records.search(), QStringLiteral("SALE-0001"));
  EXPECT_TRUE(records.allDates());

  // This destroys the first controller, so `records` must not be used from here on.
  RecordsController& stock = open({.view = RecordView::stock});
  EXPECT_FALSE(stock.adjustmentOpen());
  stock.updateParameters({.view = RecordView::stock, .batchId = "b2"});
  EXPECT_TRUE(stock.adjustmentOpen());
  EXPECT_EQ(stock.matchingCount(), 3) << "the stock view lists every batch whatever the form shows";
}

TEST_F(RecordsControllerTest, ExportSavesExactlyTheMatchingRowsOffTheUiThread) {
  shop = testing::recordsSnapshot(60);
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  records.setSearch(QStringLiteral("asha"));
  exportAndWait();
  EXPECT_EQ(records.exportMessage(), kReportSaved);
  EXPECT_EQ(exporter->name, QStringLiteral("CARVELO-sales.csv"));
  EXPECT_EQ(exporter->extension, QStringLiteral("csv"));
  // Builds the expected table from the titles and the matching rows: 60 sales, 30 of them Asha's,
  // over two pages.
  QList<QStringList> table{records.records()->columns()};
  for (qsizetype i = 0; i < records.matchingCount(); ++i) table.append(records.matchingRow(i).cells);
  EXPECT_EQ(table.size(), 31) << "the titles and all 30 matches, not one page";
  EXPECT_EQ(exporter->bytes, encodeReportCsv(table).toUtf8());
  // The Details column is the page model's addition and no part of the exported data.
  EXPECT_FALSE(exporter->bytes.contains("Details"));

  records.setView(RecordView::supplierPayments);
  exporter->answer = false;
  exportAndWait();
  EXPECT_EQ(records.exportMessage(), kExportCancelled);
  EXPECT_EQ(exporter->name, QStringLiteral("CARVELO-supplierPayments.csv"));
  // `answer` is still false, yet the failure decides the message, not the cancellation.
  exporter->fail = true;
  exportAndWait();
  EXPECT_EQ(records.exportMessage(), QStringLiteral("Report was not saved: disk full"));
}

TEST_F(RecordsControllerTest, ASecondExportWaitsForTheFirst) {
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  records.exportCsv();
  // Called while the first export is running, it starts no save of its own.
  records.exportCsv();
  waitUntil([&] { return !records.exporting(); });
  EXPECT_EQ(exporter->saves, 1);
}

TEST_F(RecordsControllerTest, ANewSnapshotKeepsTheFiltersAndClampsThePage) {
  shop = testing::recordsSnapshot(60);
  RecordsController& records = open({.view = RecordView::sales, .reportMode = true});
  records.nextPage();
  records.nextPage();
  // 60 sales give three pages and the view stands on index 2; 30 give two, so the last index left
  // is 1.
  records.showSnapshot(testing::recordsSnapshot(30));
  EXPECT_EQ(records.window().shown, 1);
  EXPECT_EQ(records.pagerText(), QStringLiteral("Page 2 of 2 \u00b7 25 rows per page"));
}

TEST_F(RecordsControllerTest, APageOpenedAgainTakesTheRowsAlreadyBuiltOverItsSnapshot) {
  // The fixture keeps this controller open, so the rows behind the raw pointer stay alive for the
  // comparisons.
  const DesktopRecords* built = open({.view = RecordView::transactions}).records();
  ASSERT_NE(built, nullptr);
  // Both controllers share the scope, and through it the built rows; neither is told of the other.
  RecordsController again(*scope, {.view = RecordView::transactions}, {});
  again.showSnapshot(shop);
  EXPECT_EQ(again.records(), built) << "the same view over the same snapshot is not built twice";

  RecordsController stock(*scope, {.view = RecordView::stock}, {});
  stock.showSnapshot(shop);
  EXPECT_NE(stock.records(), built) << "another view has rows of its own";
  RecordsController later(*scope, {.view = RecordView::transactions}, {});
  later.showSnapshot(testing::recordsSnapshot(30));
  EXPECT_NE(later.records(), built) << "another snapshot has rows of its own";
  EXPECT_EQ(later.records()->snapshot(), later.snapshot());
}

}  // namespace records_controller_test
}  // namespace carvelo
