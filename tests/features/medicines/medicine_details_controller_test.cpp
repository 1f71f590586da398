/*
 * Checks the medicine details controller without any widgets. A builder makes a snapshot with
 * three batches, four stock movements and two sale lines, the fixture opens a scope over it, and
 * the controller built on that scope is read back through its models, texts and locations. The
 * business day is 10 Nov 2026, and it decides the batch statuses and day counts. The tests also
 * pin how choosing a batch changes the history, which page a reference leads to, and what is said
 * when the batch or the medicine is not found.
 */
#include "features/medicines/medicine_details_controller.h"

#include "app/location.h"
#include "features/medicines/medicine_test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace carvelo {
namespace medicine_details_controller_test {

using testing::waitUntil;

// The space and the slash make the id sensitive to path encoding: inside a location it must read
// m%201%2Fa, so a path built without encoding fails the comparison.
const QString kId = QStringLiteral("m 1/a");

StockMovement movement(const QString& id, const QString& batchId, MovementKind kind, std::int64_t quantity,
                       const QString& reference, ConfirmationStatus status = ConfirmationStatus::confirmed) {
  StockMovement made;
  made.id = id;
  made.date = DateTime::utc(2026, 6, 1);
  made.reference = reference;
  made.medicineId = kId;
  made.batchId = batchId;
  made.kind = kind;
  made.quantity = quantity;
  made.status = status;
  return made;
}

// Two units at 2000 less a discount of 100 make 3900 minor units, shown as NPR 39.00. The invoice
// id stays sale-1 whatever reference is passed, so two lines can point at one sale under different
// references.
SaleLine saleLine(const QString& id, const QString& batchId, const QString& reference, ConfirmationStatus status) {
  SaleLine line;
  line.id = id;
  line.invoiceId = QStringLiteral("sale-1");
  line.reference = reference;
  line.date = DateTime::utc(2026, 6, 1);
  line.medicineId = kId;
  line.batchId = batchId;
  line.quantity = 2;
  line.unitPriceMinor = 2000;
  line.discountMinor = 100;
  line.status = status;
  return line;
}

// One medicine with a batch expiring on the business day, one expired three
// days before, an empty one, and a little history on the first. Its first
// sale is made under `invoice` and holds the number issued to it, if any.
SnapshotPtr shop(const QString& invoice = QStringLiteral("SALE-000001"),
                 const std::optional<QString>& issued = std::nullopt) {
  testing::ShopBuilder builder;
  builder.medicine(kId, QStringLiteral("Cetamol"), 2000, QStringLiteral("Paracetamol"));
  builder.last().supplierId = QStringLiteral("supplier-1");
  // The batches cover three cases around 10 Nov 2026: expiring that day, expired with stock left,
  // and expired with none. No name is known for supplier-x, which brings out the fallback text
  // that shows the id.
  builder
      .batch(QStringLiteral("today"), kId, 8, DateTime::utc(2026, 11, 10), QStringLiteral("T-1"),
             QStringLiteral("supplier-1"), 1000)
      .batch(QStringLiteral("gone"), kId, 5, DateTime::utc(2026, 11, 7), QStringLiteral("G-1"),
             QStringLiteral("supplier-x"), 1400)
      .batch(QStringLiteral("zero"), kId, 0, DateTime::utc(2020, 1, 1), QStringLiteral("Z-1"),
             QStringLiteral("supplier-1"), 1000);
  SnapshotData& data = builder.data();
  Sale sale;
  sale.id = QStringLiteral("sale-1");
  sale.invoice = invoice;
  sale.date = DateTime::utc(2026, 6, 1);
  if (issued) {
    sale.invoiceNumber = issued;
    sale.invoiceSerial = 3;
    sale.fiscalYear = QStringLiteral("2026/27");
  }
  data.sales = {sale};
  // Three movements are confirmed and mv-4 is pending, so the history must leave one out.
  // SALE-999999 and SALE-000002 belong to no sale in this snapshot, which makes them references
  // that cannot be resolved to an invoice.
  data.stockMovements = {
      movement(QStringLiteral("mv-1"), QStringLiteral("today"), MovementKind::sale, -2, invoice),
      movement(QStringLiteral("mv-2"), QStringLiteral("today"), MovementKind::sale, -1, QStringLiteral("SALE-999999")),
      movement(QStringLiteral("mv-3"), QStringLiteral("gone"), MovementKind::adjustment, 1, QStringLiteral("count")),
      movement(QStringLiteral("mv-4"), QStringLiteral("today"), MovementKind::sale, -4, QStringLiteral("SALE-000002"),
               ConfirmationStatus::pending)};
  data.saleLines = {saleLine(QStringLiteral("line-1"), QStringLiteral("today"), invoice, ConfirmationStatus::confirmed),
                    saleLine(QStringLiteral("line-2"), QStringLiteral("today"), QStringLiteral("SALE-000002"),
                             ConfirmationStatus::pending)};
  return builder.build();
}

// Members are destroyed in reverse order of declaration, so the controller goes before the scope
// it was built on. Swapping the two fields would reverse that.
class MedicineDetailsControllerTest : public ::testing::Test {
 protected:
  // Drops the old controller before its scope is replaced, so a test may call this more than once.
  // The default snapshot is built anew at each such call.
  void open(std::optional<QString> batchId = std::nullopt, const SnapshotPtr& snapshot = shop()) {
    details.reset();
    scope = testing::scopeOver(snapshot);
    details = std::make_unique<MedicineDetailsController>(*scope, kId, std::move(batchId));
  }

  std::unique_ptr<AppScope> scope;
  std::unique_ptr<MedicineDetailsController> details;
};

// The expiry day itself still counts as sellable: the batch of 10 Nov offers its 8 units, while
// the one of 7 Nov offers 0 of its 5. An empty batch is out of stock even when its date has
// passed, so lack of stock wins over expiry.
TEST_F(MedicineDetailsControllerTest, BatchStatusesFollowTheBusinessDay) {
  open();
  ASSERT_EQ(details->state(), MedicineRecordSource::State::loaded);
  EXPECT_EQ(details->subtitle(), QStringLiteral("Medicine details \u2022 As of 10 Nov 2026"));
  const QList<MedicineBatch>& batches = details->batches().rows();
  ASSERT_EQ(batches.size(), 3);
  // The entries follow the model's row order, because the loop pairs them by index. The 2505 days
  // run from 1 Jan 2020: 2192 for six years, then 313 to 10 Nov 2026.
  struct Expected {
    const char* remaining;
    InventoryStatus status;
    const char* sellable;
  };
  // By batch id: gone, today, zero.
  const Expected expected[] = {{"Expired 3 days ago", InventoryStatus::expired, "0"},
                               {"Expires today \u2022 0 days remaining", InventoryStatus::expiringSoon, "8"},
                               {"Expired 2505 days ago", InventoryStatus::outOfStock, "0"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(details->batchRemaining(batches[i]), QString::fromUtf8(expected[i].remaining));
    EXPECT_EQ(details->batchStatus(batches[i]), expected[i].status);
    EXPECT_EQ(details->batches().index(i, 5).data().toString(), QString::fromLatin1(expected[i].sellable));
  }
  EXPECT_EQ(details->batches().index(0, 7).data().toString(), QStringLiteral("Unknown supplier (supplier-x)"));
  const QList<DetailsFigure> figures = details->figures();
  // Stock on hand is 8 + 5 + 0 = 13 units, split into 8 that can be sold and 5 that have expired.
  // The purchase range below also includes the expired batch, whose rate of 1400 sets the upper
  // end.
  EXPECT_EQ(figures[0].value, QStringLiteral("13 units"));
  EXPECT_EQ(figures[1].value, QStringLiteral("8 units"));
  EXPECT_EQ(figures[2].value, QStringLiteral("5 units"));
  EXPECT_EQ(figures[3].value, QStringLiteral("3"));
  const QStringList facts = details->facts();
  EXPECT_EQ(facts.at(0), QStringLiteral("Generic: Paracetamol"));
  EXPECT_EQ(facts.at(1), QStringLiteral("Category: Not recorded"));
  EXPECT_EQ(facts.at(3), QStringLiteral("Suppliers: Himal Pharma, Unknown supplier (supplier-x)")) << "each once";
  EXPECT_EQ(details->purchaseRangeText(), QStringLiteral("NPR 10.00 \u2013 NPR 14.00"));
}

// A balance in the history is the running stock of the whole medicine. Choosing a batch only hides
// rows, so a balance recomputed from the visible ones would be wrong. The figure for mv-2 is taken
// from the full list and must be the same in the narrowed one.
TEST_F(MedicineDetailsControllerTest, ABatchNarrowsTheHistoryButNotTheBalance) {
  open();
  ASSERT_EQ(details->movements().rowCount(), 6) << "three openings and three confirmed movements";
  std::int64_t balanceAfterMv2 = 0;
  for (const StockHistoryEntry& entry : details->movements().rows()) {
    if (entry.id == QStringLiteral("mv-2")) balanceAfterMv2 = entry.balance;
  }
  // Counting starts before the tab change, so the later count of 1 shows that setTab emits nothing
  // here and selectBatch emits once.
  int requested = 0;
  QObject::connect(details.get(), &MedicineDetailsController::historyRequested, [&] { ++requested; });
  details->setTab(HistoryTab::sales);
  ASSERT_EQ(details->sales().rowCount(), 2) << "lines of every status";
  EXPECT_EQ(details->sales().index(1, 6).data().toString(), QStringLiteral("Pending (excluded)"));
  EXPECT_EQ(details->sales().index(0, 5).data().toString(), QStringLiteral("NPR 39.00"));

  // Selecting a batch narrows the rows, returns from the sales tab to the movements and emits
  // historyRequested. The opening, mv-1 and mv-2 remain; the pending mv-4 stays out.
  details->selectBatch(QStringLiteral("today"));
  EXPECT_EQ(details->tab(), HistoryTab::movement);
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(details->selectionText(), QStringLiteral("Batch: T-1"));
  ASSERT_EQ(details->movements().rowCount(), 3);
  for (const StockHistoryEntry& entry : details->movements().rows()) EXPECT_EQ(entry.batchId, QStringLiteral("today"));
  EXPECT_EQ(details->movements().rowAt(0).id, QStringLiteral("mv-2"));
  EXPECT_EQ(details->movements().rowAt(0).balance, balanceAfterMv2) << "medicine-wide";
  EXPECT_EQ(details->selectedBatchLines().at(0),
            QStringLiteral("Supplier: Himal Pharma \u2022 2 confirmed stock movements plus 1 opening balance."));
  EXPECT_EQ(details->selectedBatchLines().at(1), QStringLiteral("Recorded batch purchase rate: NPR 10.00 / unit"));
  details->showAllBatches();
  EXPECT_EQ(details->selectionText(), QStringLiteral("All batches"));
}

// An outdated batch id must not empty the page, so the six rows stay, and the report goes away
// once the route names no batch.
TEST_F(MedicineDetailsControllerTest, AnUnknownBatchIsReportedAndNarrowsNothing) {
  open(QStringLiteral("old-batch"));
  EXPECT_TRUE(details->batchUnknown());
  EXPECT_EQ(details->unknownBatchText(),
            QStringLiteral("Batch \"old-batch\" was not found for this medicine. Showing all histories."));
  EXPECT_EQ(details->selectionText(), QStringLiteral("All batches"));
  EXPECT_EQ(details->movements().rowCount(), 6);
  details->updateRoute(std::nullopt);
  EXPECT_FALSE(details->batchUnknown());
}

// A reference that matches a sale opens its invoice, one without a sale falls back to the filtered
// report, and a line id leads to the transaction line. The purchase flag outranks the sale lookup,
// so even SALE-000001 goes to the purchases report when it is set.
TEST_F(MedicineDetailsControllerTest, ReferencesOpenTheRecordBehindThem) {
  open();
  const auto target = [&](const QString& reference, bool purchase, std::optional<QString> lineId) {
    return parseLocation(details->referenceLocation(reference, purchase, lineId));
  };
  const Location invoice = target(QStringLiteral("SALE-000001"), false, std::nullopt);
  EXPECT_EQ(invoice.path, QStringLiteral("/invoices"));
  EXPECT_EQ(invoice.queryParameter(QStringLiteral("saleId")), QStringLiteral("sale-1"));
  EXPECT_EQ(invoice.queryParameter(QStringLiteral("returnTo")), QStringLiteral("/medicines/m%201%2Fa"));
  const Location report = target(QStringLiteral("SALE-999999"), false, std::nullopt);
  EXPECT_EQ(report.path, QStringLiteral("/reports"));
  EXPECT_EQ(report.queryParameter(QStringLiteral("view")), QStringLiteral("sales"));
  EXPECT_EQ(report.queryParameter(QStringLiteral("reference")), QStringLiteral("SALE-999999"));
  EXPECT_EQ(target(QStringLiteral("SALE-000001"), true, std::nullopt).queryParameter(QStringLiteral("view")),
            QStringLiteral("purchases"))
      << "a purchase always opens the report";
  const Location line = target(QStringLiteral("SALE-000001"), false, QStringLiteral("line-1"));
  EXPECT_EQ(line.path, QStringLiteral("/transactions"));
  EXPECT_EQ(line.queryParameter(QStringLiteral("lineId")), QStringLiteral("line-1"));
  EXPECT_EQ(line.queryParameter(QStringLiteral("medicineId")), kId) << "the id itself, not encoded twice";

  details->edit();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/m%201%2Fa/edit"));
}

// A hosted sale is made under a provisional reference: its history rows
// name it by the invoice number the service issued, and still open it.
TEST_F(MedicineDetailsControllerTest, AHostedSaleIsShownUnderItsIssuedNumber) {
  const QString provisional = QStringLiteral("PROVISIONAL-SALE-6f1c2d3e-4b5a-4c6d-8e7f-9a0b1c2d3e4f");
  const QString issued = QStringLiteral("INV-2026/27-000003");
  open(std::nullopt, shop(provisional, issued));
  QStringList references;
  for (int row = 0; row < details->movements().rowCount(); ++row) {
    references.append(details->movements().index(row, 5).data().toString());
  }
  EXPECT_TRUE(references.contains(issued)) << references.join(u',').toStdString();
  EXPECT_FALSE(references.join(u',').contains(QStringLiteral("PROVISIONAL"))) << references.join(u',').toStdString();
  details->setTab(HistoryTab::sales);
  EXPECT_EQ(details->sales().index(0, 1).data().toString(), issued);
  // This line also carries the invoice id sale-1, whose number was issued, yet it keeps its own
  // reference: the number is looked up by reference, not by invoice id.
  EXPECT_EQ(details->sales().index(1, 1).data().toString(), QStringLiteral("SALE-000002")) << "no number issued";
  EXPECT_EQ(details->shownReference(provisional), issued);
  EXPECT_EQ(parseLocation(details->referenceLocation(provisional, false, std::nullopt))
                .queryParameter(QStringLiteral("saleId")),
            QStringLiteral("sale-1"));
}

TEST_F(MedicineDetailsControllerTest, AMissingMedicineSaysWhy) {
  details.reset();
  scope = testing::scopeOver(testing::ShopBuilder().build());
  details = std::make_unique<MedicineDetailsController>(*scope, kId, std::nullopt);
  EXPECT_EQ(details->state(), MedicineRecordSource::State::notFound);
  EXPECT_EQ(details->notFoundText(), QStringLiteral("The medicine catalog is empty."));
  // Opens the filled shop for the sake of its scope; the controller is then replaced by one for an
  // id that shop does not hold.
  open(std::nullopt);
  details = std::make_unique<MedicineDetailsController>(*scope, QStringLiteral("nope"), std::nullopt);
  EXPECT_EQ(details->notFoundText(), QStringLiteral("This medicine is not in the current catalog."));
}

}  // namespace medicine_details_controller_test
}  // namespace carvelo
