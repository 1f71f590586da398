/*
 * Covers the global search at two levels: the function that turns a query and a snapshot into
 * results, and the dialog that shows them and navigates. The result tests share one small snapshot
 * with a medicine, two batches and a sale, and compare labels, details and encoded paths. The
 * dialog tests serve the same snapshot through a fixed repository, wait for the dashboard load to
 * end, then type, press keys or click and look at the router's location.
 */
#include "ui/shell/global_search.h"

#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace carvelo {
namespace global_search_test {

// The ids hold a slash and spaces on purpose, so that a path built without percent-encoding would
// show up in the expected results. No customer record is added; the name appears just on the sale.
SnapshotPtr searchSnapshot() {
  Medicine medicine;
  medicine.id = QStringLiteral("m/1 x");
  medicine.name = QStringLiteral("Amoxicillin");
  medicine.generic = QStringLiteral("Amoxicillin trihydrate");
  medicine.manufacturer = QStringLiteral("Nepal Pharma");
  MedicineBatch batch;
  batch.id = QStringLiteral("b1");
  batch.medicineId = medicine.id;
  batch.medicineName = medicine.name;
  batch.batchNumber = QStringLiteral("LOT-77");
  MedicineBatch orphan = batch;
  orphan.id = QStringLiteral("b2");
  // The copy keeps the medicine's name but loses its id, so a search by batch number matches it
  // although no medicine page can be built for it.
  orphan.medicineId.reset();
  orphan.batchNumber = QStringLiteral("LOT-78");
  Sale sale;
  sale.id = QStringLiteral("sale 1");
  sale.invoice = QStringLiteral("S-001");
  sale.customer = QStringLiteral("Ram Thapa");
  sale.date = DateTime::wallClock(2026, 3, 1);
  return DashboardSnapshot::create(SnapshotData{.referenceDate = DateTime::wallClock(2026, 3, 2),
                                                .batches = {batch, orphan},
                                                .sales = {sale},
                                                .medicines = {medicine}});
}

// The default argument is evaluated at each call, so a test gets a fresh snapshot unless it passes
// its own, or nullptr for none.
QList<SearchResult> search(const QString& query, const SnapshotPtr& snapshot = searchSnapshot()) {
  return globalSearchResults(query, navigationDestinations(), ApplicationEnvironment(), snapshot);
}

QStringList labels(const QList<SearchResult>& results) {
  QStringList out;
  for (const SearchResult& r : results) out.append(r.label);
  return out;
}

// Three spaces count as blank. The snapshot is present, yet the size of 18 is made up of pages
// alone, so records need a real query.
TEST(GlobalSearchResults, BlankQueryListsEveryPageOnly) {
  const QList<SearchResult> results = search(QStringLiteral("   "));
  ASSERT_EQ(results.size(), 18);
  EXPECT_EQ(results.at(0), (SearchResult{"Dashboard", "Desktop dashboard", "/dashboard"}));
  EXPECT_EQ(results.at(1).detail, QStringLiteral("Desktop business and medicine analytics"));
  EXPECT_EQ(results.at(2).detail, QStringLiteral("Medicine inventory, registration and batches"));
  EXPECT_EQ(results.at(3).detail, QStringLiteral("Desktop stock management \u2022 Demo data"));
}

TEST(GlobalSearchResults, RecordsInTheirOrderWithEncodedPaths) {
  const QList<SearchResult> results = search(QStringLiteral("LOT"));
  // The batch without a medicine is left out.
  ASSERT_EQ(results.size(), 1);
  // In the id "m/1 x" the slash becomes %2F and the space %20. Left as it is, the slash would
  // split the id into two path segments.
  EXPECT_EQ(results.at(0), (SearchResult{QStringLiteral("Amoxicillin \u2014 LOT-77"), "Batch details",
                                         "/medicines/m%2F1%20x?batchId=b1"}));

  const QList<SearchResult> medicine = search(QStringLiteral("amoxicillin"));
  ASSERT_EQ(medicine.size(), 1);  // batches only by their number
  EXPECT_EQ(
      medicine.at(0),
      (SearchResult{"Amoxicillin", QStringLiteral("Amoxicillin trihydrate \u2022 Nepal Pharma \u2022 Medicine details"),
                    "/medicines/m%2F1%20x"}));
}

// The first check compares whole results, not just labels. In the second, S-001 is found through
// its detail text, which contains "Invoice", and it follows the page because pages come before
// records.
TEST(GlobalSearchResults, CaseNeverMatters) {
  EXPECT_EQ(search(QStringLiteral("INVOICE")), search(QStringLiteral("invoice")));
  EXPECT_EQ(labels(search(QStringLiteral("Invoice"))), (QStringList{"Invoices", "S-001"}));
}

// The customer is derived from the sale's name field, which carries no phone, so the detail ends
// right after the separator. Only the start of the path is checked, leaving the derived id open.
TEST(GlobalSearchResults, CustomersFromSalesHaveAnEmptyPhone) {
  const QList<SearchResult> results = search(QStringLiteral("customer"));
  ASSERT_EQ(labels(results), (QStringList{"Customers", "Ram Thapa"}));
  EXPECT_EQ(results.at(1).detail, QStringLiteral("customer \u2022 "));
  EXPECT_TRUE(results.at(1).path.startsWith(QStringLiteral("/customers?partyId=")));
}

TEST(GlobalSearchResults, SalesOpenTheirInvoice) {
  const QList<SearchResult> results = search(QStringLiteral("s-001"));
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results.at(0), (SearchResult{"S-001", QStringLiteral("Ram Thapa \u2022 Invoice \u2022 Demo data"),
                                         "/invoices?saleId=sale%201"}));
}

// Of the 18 pages, the first three have details without the data label (see the blank query test),
// which leaves 15. The sale carries the label in its detail and adds the one.
TEST(GlobalSearchResults, TheDataLabelFindsPagesAndSales) {
  const QStringList found = labels(search(QStringLiteral("demo data")));
  EXPECT_EQ(found.size(), 15 + 1);
  EXPECT_FALSE(found.contains(QStringLiteral("Dashboard")));
  EXPECT_FALSE(found.contains(QStringLiteral("Medicines")));
  EXPECT_TRUE(found.contains(QStringLiteral("S-001")));
}

TEST(GlobalSearchResults, WithoutASnapshotOnlyPages) {
  EXPECT_EQ(labels(search(QStringLiteral("invoice"), nullptr)), (QStringList{"Invoices"}));
}

// The size is capped at 620 by 560 and otherwise keeps 32 off each dimension, after taking the
// keyboard from the height: 400 - 32 = 368 and 500 - 300 - 32 = 168. In the last case both
// differences are negative and are raised to 0.
TEST(GlobalSearchDialogSize, FitsTheWindowLessTheKeyboard) {
  EXPECT_EQ(globalSearchDialogSize(QSize(1280, 800)), QSize(620, 560));
  EXPECT_EQ(globalSearchDialogSize(QSize(400, 500), 300), QSize(368, 168));
  EXPECT_EQ(globalSearchDialogSize(QSize(20, 300), 400), QSize(0, 0));
}

TEST(GlobalSearchDialog, TypingFiltersAndEnterOpensTheHighlightedResult) {
  auto repository = std::make_shared<testing::FixedRepository>(searchSnapshot());
  auto scope = testing::makeScope(repository);
  // The records come from the loaded dashboard, so the dialog is opened after loading has ended.
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  QWidget window;
  window.resize(900, 700);
  GlobalSearchDialog* dialog = openGlobalSearch(&window, *scope);
  // The guarded pointer turns null when the dialog is destroyed, which is how the test tells
  // closing from staying open without touching a dangling pointer.
  QPointer<GlobalSearchDialog> alive(dialog);
  EXPECT_EQ(dialog->size(), QSize(620, 560));
  EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("modal-scrim")), nullptr) << "the page behind is dimmed";
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("global-search-field"));
  auto* list = dialog->findChild<QListView*>(QStringLiteral("global-search-results"));
  ASSERT_NE(list, nullptr);

  dialog->setQuery(QStringLiteral("zzz"));
  EXPECT_EQ(dialog->resultCount(), 0);
  EXPECT_EQ(dialog->highlightedRow(), -1);
  EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("global-search-empty"))->isHidden());
  QTest::keyClick(field, Qt::Key_Return);  // nothing to open
  testing::shellSettle();
  ASSERT_TRUE(alive);

  // The name matches twice: once as the customer derived from the sale and once in the sale's own
  // detail. Two rows are needed for the highlight to have somewhere to move.
  dialog->setQuery(QStringLiteral("ram thapa"));
  ASSERT_EQ(dialog->resultCount(), 2);
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(dialog->highlightedRow(), 0) << "the first result is highlighted";
  QTest::keyClick(field, Qt::Key_Down);  // the caret stays, the highlight moves
  EXPECT_EQ(dialog->highlightedRow(), 1);
  // A test platform may never activate the window, and then no widget in it has focus. The focus
  // is therefore demanded just when the dialog is the active window.
  EXPECT_TRUE(field->hasFocus() || !dialog->isActiveWindow());
  // Held as a value because Return destroys the dialog, and the path is still needed for the
  // comparison after that.
  const SearchResult chosen = dialog->resultAt(1);
  QTest::keyClick(field, Qt::Key_Return);
  testing::shellSettle();
  EXPECT_FALSE(alive);
  EXPECT_EQ(scope->routerProvider().location(), chosen.path);
  EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("modal-scrim")), nullptr) << "the dimming goes with it";
}

TEST(GlobalSearchDialog, ARowClickNavigates) {
  auto repository = std::make_shared<testing::FixedRepository>(searchSnapshot());
  auto scope = testing::makeScope(repository);
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  // Opened without a parent window, unlike in the previous test.
  GlobalSearchDialog* dialog = openGlobalSearch(nullptr, *scope);
  QPointer<GlobalSearchDialog> alive(dialog);
  dialog->setQuery(QStringLiteral("s-001"));
  ASSERT_EQ(dialog->resultCount(), 1);
  auto* list = dialog->findChild<QListView*>(QStringLiteral("global-search-results"));
  // The row's rectangle is valid once the list has been laid out. It is in viewport coordinates,
  // so the click below goes to the viewport and not to the list itself.
  testing::shellSettle();
  const QRect row = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  testing::shellSettle();
  EXPECT_FALSE(alive);
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/invoices?saleId=sale%201"));
}

// The wait succeeds after a failure too, since it looks just at the loading flag. The query typed
// before the retry is kept: when the second load delivers the snapshot, the result count goes from
// 0 to 1 without typing again.
TEST(GlobalSearchDialog, AFailedDashboardOffersARetry) {
  auto repository = std::make_shared<testing::FixedRepository>(searchSnapshot());
  repository->failing = true;
  auto scope = testing::makeScope(repository);
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  GlobalSearchDialog dialog(*scope);
  dialog.setQuery(QStringLiteral("s-001"));
  EXPECT_EQ(dialog.resultCount(), 0);
  auto* retry = dialog.findChild<QPushButton*>(QStringLiteral("global-search-retry"));
  ASSERT_FALSE(retry->isHidden());
  EXPECT_EQ(retry->text(), QStringLiteral("Demo data unavailable \u2014 retry"));
  // The repository reads this flag when a load starts, so it has to be cleared before the click.
  repository->failing = false;
  retry->click();
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  EXPECT_EQ(dialog.resultCount(), 1);
  EXPECT_TRUE(retry->isHidden());
}

}  // namespace global_search_test
}  // namespace carvelo
