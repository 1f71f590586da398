/*
 * Drives the invoices controller without a screen: snapshot data goes in through a fixed
 * repository, and the case waits for the load to end before it selects, edits or exports. Fakes
 * take the place of preview, saving, printing and printer picking; they record what they were
 * handed and can be told to decline or fail. The cases therefore check both what the controller
 * reports, through its state and message, and what it passed on. The fakes and the repository stay
 * in the fixture, so a case can change them while the controller is alive.
 */
#include "features/invoices/invoices_controller.h"

#include "core/records/business_ledger.h"
#include "features/invoices/invoices_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace invoices_controller_test {

using testing::FakeInvoiceServices;
using testing::twoSaleShop;

// Compared word for word in demo mode; the other modes are checked only for having a notice or
// none.
const QString kDemoNotice = QStringLiteral("Demonstration transaction \u2014 not a production invoice.");

// Replaces the whole ledger, so parties or other records set on the data before are dropped. Call
// it before open(), which turns the data into the snapshot.
void withSettings(SnapshotData& data, const StringMap& settings) {
  LedgerData ledger;
  ledger.settings = settings;
  data.ledger = BusinessLedger(ledger);
}

// Holds one controller with everything it works over. The order of the members counts at teardown:
// they are destroyed from last to first, so the controller goes before the scope it was built
// from, and the fakes go last.
class InvoicesControllerTest : public ::testing::Test {
 protected:
  // Returns once the load has left the loading state, whether it succeeded or failed. ASSERT_TRUE
  // leaves only this helper, so after a timeout the calling test still runs on. A later call in
  // the same test replaces repository, scope and controller but keeps the fakes.
  void open(SnapshotData data, std::optional<QString> saleId = std::nullopt,
            ApplicationMode mode = ApplicationMode::demo) {
    repository = std::make_shared<testing::FixedRepository>(testing::invoiceSnapshot(std::move(data)));
    scope = testing::makeScope(repository, mode);
    controller = std::make_unique<InvoicesController>(*scope, std::move(saleId), fakes.services());
    ASSERT_TRUE(testing::waitUntil([&] { return controller->load() != InvoicesController::Load::loading; }));
  }

  QString text(BrandingInput input) const { return controller->input(input); }

  FakeInvoiceServices fakes;
  // Kept here as well as in the scope, so that a case can swap the snapshot or make loads fail
  // later on.
  std::shared_ptr<testing::FixedRepository> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<InvoicesController> controller;
};

TEST_F(InvoicesControllerTest, WithoutASaleIdTheNewestSaleUpToTheReferenceDayIsShown) {
  open(twoSaleShop());
  EXPECT_EQ(controller->resolvedSaleId(), "s2");
  // The row counts in snapshot order, where s2 is second, so the newest sale is not row 0.
  EXPECT_EQ(controller->resolvedRow(), 1);
  ASSERT_TRUE(controller->document().has_value());
  EXPECT_EQ(controller->document()->sale().customer, "Bina Thapa");

  // Every sale after the reference day: the first of the list.
  SnapshotData future = twoSaleShop();
  // On days 11 and 12 neither sale qualifies, so the choice falls to row 0 although s2 is the
  // newer one.
  future.sales[0].date = testing::invoiceDay(11);
  future.sales[1].date = testing::invoiceDay(12);
  open(future);
  EXPECT_EQ(controller->resolvedSaleId(), "s1");
}

TEST_F(InvoicesControllerTest, AnUnknownSaleShowsItsFailureUntilASaleIsChosen) {
  open(twoSaleShop(), QStringLiteral("s9"));
  // The unknown id is kept and not replaced by a default sale, so a stale location shows an error
  // instead of some other customer's invoice.
  EXPECT_EQ(controller->resolvedSaleId(), "s9");
  EXPECT_FALSE(controller->resolvedRow().has_value());
  EXPECT_FALSE(controller->document().has_value());
  EXPECT_EQ(controller->documentError(), "Bad state: Invoice not found.");

  controller->select(QStringLiteral("s1"));
  EXPECT_TRUE(controller->documentError().isEmpty());
  EXPECT_EQ(controller->document()->sale().id, "s1");
}

TEST_F(InvoicesControllerTest, ASaleWhoseLinesDoNotReconcileShowsTheReconcileFailure) {
  SnapshotData data = twoSaleShop();
  // One minor unit is enough, as the match between lines and total has no tolerance. The change is
  // made to s2 because open() shows that sale when no id is given.
  data.sales[1].totalMinor += 1;
  open(data);
  EXPECT_EQ(controller->documentError(), "Bad state: Confirmed invoice lines do not reconcile with the invoice total.");
}

TEST_F(InvoicesControllerTest, BrandingComesFromTheSalesDetailsElseTheSettingsElseTheDemoName) {
  struct Case {
    const char* name;
    ApplicationMode mode;
    std::optional<StringMap> details;
    StringMap settings;
    QStringList inputs;  // clinic, address, PAN, insurance
  };
  // A sale's own details are taken as a whole, not merged with the settings field by field: in the
  // last case the address stays empty although the settings hold Pokhara. The demo name fills in
  // only when there are neither details nor a clinic setting, and only in demo mode; local mode
  // leaves the field blank.
  const QList<Case> cases{
      {"demo without a clinic", ApplicationMode::demo, std::nullopt, {}, {"Sondrel Care Clinic", "", "", ""}},
      {"local without a clinic", ApplicationMode::local, std::nullopt, {}, {"", "", "", ""}},
      {"the settings",
       ApplicationMode::demo,
       std::nullopt,
       StringMap{{"clinic", "Lake Clinic"}, {"address", "Pokhara"}, {"pan", "301"}, {"insurance", "Policy 7"}},
       {"Lake Clinic", "Pokhara", "301", "Policy 7"}},
      {"the sale's details",
       ApplicationMode::demo,
       StringMap{{"clinic", "Old Clinic"}, {"pan", "9"}},
       StringMap{{"clinic", "Lake Clinic"}, {"address", "Pokhara"}},
       {"Old Clinic", "", "9", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotData data = twoSaleShop();
    withSettings(data, c.settings);
    // Index 1 is s2, the sale shown by default. Details put on s1 would not be seen here.
    data.sales[1].invoiceDetails = c.details;
    open(data, std::nullopt, c.mode);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((QStringList{text(BrandingInput::clinicName), text(BrandingInput::clinicAddress),
                           text(BrandingInput::pan), text(BrandingInput::insurance)}),
              c.inputs);
  }
}

TEST_F(InvoicesControllerTest, EditsSurviveAReloadOfTheSameSaleAndGiveWayToAnotherSale) {
  SnapshotData data = twoSaleShop();
  withSettings(data, {{"clinic", "Lake Clinic"}});
  open(data);
  int replaced = 0;
  QObject::connect(controller.get(), &InvoicesController::inputsReplaced, [&] { ++replaced; });
  controller->setInput(BrandingInput::clinicName, QStringLiteral("Edited Clinic"));

  // The new snapshot has no clinic setting, so reading the branding again would turn the field
  // into the demo name. That makes a lost edit visible.
  repository->snapshot = testing::invoiceSnapshot(twoSaleShop());
  scope->dashboardProvider().invalidate();
  // Compares the snapshot pointers, not their content, to tell that the second load has arrived.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->snapshot() == repository->snapshot; }));
  EXPECT_EQ(text(BrandingInput::clinicName), "Edited Clinic");
  EXPECT_EQ(replaced, 0);

  // Another sale drops the edit, takes its branding from the current snapshot and signals once, so
  // that fields showing the old text can refresh.
  controller->select(QStringLiteral("s1"));
  EXPECT_EQ(text(BrandingInput::clinicName), "Sondrel Care Clinic");
  EXPECT_EQ(replaced, 1);
}

TEST_F(InvoicesControllerTest, ANewLocationSelectsItsSaleAndTheSameOneChangesNothing) {
  // Forty-five lines give three item pages, so there is a page position to keep or to lose.
  open(testing::twoSaleShop(45), QStringLiteral("s1"));
  controller->showNextItems();
  controller->setInput(BrandingInput::pan, QStringLiteral("edited"));
  // A location that names the current sale again must not act as a new selection, or it would
  // throw away the typed text and the page.
  controller->setRouteSaleId(QStringLiteral("s1"));
  EXPECT_EQ(controller->itemPage(), 1);
  EXPECT_EQ(text(BrandingInput::pan), "edited");

  // Page and typed text belong to the sale they were made for. With s2 the page returns to 0 and
  // the PAN to its stored value, which is empty here.
  controller->setRouteSaleId(QStringLiteral("s2"));
  EXPECT_EQ(controller->resolvedSaleId(), "s2");
  EXPECT_EQ(controller->itemPage(), 0);
  EXPECT_EQ(text(BrandingInput::pan), "");
}

TEST_F(InvoicesControllerTest, ItemsArePagedByTwenty) {
  struct Case {
    int lines;
    QList<std::pair<int, int>> pages;
  };
  // The ranges are half open: 45 lines end with 40 to 45, which is five items. Exactly 20 lines
  // are the edge case, one full page with no empty second page after it.
  for (const Case& c : {Case{45, {{0, 20}, {20, 40}, {40, 45}}}, Case{20, {{0, 20}}}, Case{3, {{0, 3}}}}) {
    SCOPED_TRACE(c.lines);
    open(testing::invoiceShop(c.lines));
    EXPECT_EQ(controller->hasItemPages(), c.lines > 20);
    QList<std::pair<int, int>> pages{controller->itemRange()};
    EXPECT_FALSE(controller->canShowPreviousItems());
    // Walks forward until the controller says there is no next page, so the collected list also
    // shows that paging stops at the last one.
    while (controller->canShowNextItems()) {
      controller->showNextItems();
      pages.append(controller->itemRange());
      EXPECT_TRUE(controller->canShowPreviousItems());
    }
    EXPECT_EQ(pages, c.pages);
  }
}

TEST_F(InvoicesControllerTest, AFailedLoadOffersARetryThatLoadsAgain) {
  repository = std::make_shared<testing::FixedRepository>(testing::invoiceSnapshot(twoSaleShop()));
  // Set before the controller exists, because its first load has to fail. That is why open() is
  // not used here: it makes its own repository and starts loading at once.
  repository->failing = true;
  scope = testing::makeScope(repository);
  controller = std::make_unique<InvoicesController>(*scope, std::nullopt, fakes.services());
  ASSERT_TRUE(testing::waitUntil([&] { return controller->load() == InvoicesController::Load::failed; }));
  repository->failing = false;
  controller->retry();
  ASSERT_TRUE(testing::waitUntil([&] { return controller->load() == InvoicesController::Load::loaded; }));
  EXPECT_TRUE(controller->hasSales());
}

TEST_F(InvoicesControllerTest, ASnapshotWithoutSalesHasNothingToShow) {
  SnapshotData empty = testing::invoiceShop(1);
  empty.sales = {};
  // Cleared together with the sales, so that no line is left pointing at a sale that is gone.
  empty.saleLines = {};
  open(empty);
  EXPECT_FALSE(controller->hasSales());
  EXPECT_FALSE(controller->resolvedSaleId().has_value());
  EXPECT_FALSE(controller->document().has_value());
}

TEST_F(InvoicesControllerTest, TheConfigurationTrimsTheInputsAndTakesFooterLogoAndNoticeFromTheirSources) {
  SnapshotData data = twoSaleShop();
  const QString logo = QString::fromLatin1(testing::pngImageBytes(32, 32).toBase64());
  withSettings(data, {{"invoiceFooter", "Thank you"}, {"invoiceLogo", logo}});
  open(data);
  controller->setInput(BrandingInput::clinicName, QStringLiteral("  Lake Clinic \n"));
  controller->setInput(BrandingInput::insurance, QStringLiteral(" Policy 7 "));
  // Trimming happens on the way into the configuration. The inputs keep what was typed, spaces
  // included.
  const InvoiceConfiguration configuration = controller->configuration();
  EXPECT_EQ(configuration.clinicName, "Lake Clinic");
  EXPECT_EQ(configuration.insurance, "Policy 7");
  EXPECT_EQ(configuration.invoiceFooter, "Thank you");
  EXPECT_EQ(configuration.notice, kDemoNotice);
  ASSERT_TRUE(configuration.invoiceLogo.has_value());
  // Encoding the bytes again and getting the stored text back shows that the logo passes through
  // unchanged.
  EXPECT_EQ(configuration.invoiceLogo->toBase64(), logo.toLatin1());

  // A stored logo that is no valid PNG is left out.
  withSettings(data, {{"invoiceLogo", "bm90IGEgcG5n"}});
  open(data);
  EXPECT_FALSE(controller->configuration().invoiceLogo.has_value());
  EXPECT_FALSE(controller->logo().has_value());
}

TEST_F(InvoicesControllerTest, TheNoticeFollowsTheMode) {
  // Sync is the one mode without the notice; the empty test workspace carries it just like demo
  // and local.
  const QList<std::pair<ApplicationMode, bool>> modes{{ApplicationMode::demo, true},
                                                      {ApplicationMode::local, true},
                                                      {ApplicationMode::emptyTest, true},
                                                      {ApplicationMode::sync, false}};
  for (const auto& [mode, noticed] : modes) {
    open(twoSaleShop(), std::nullopt, mode);
    EXPECT_EQ(!controller->configuration().notice.isEmpty(), noticed) << qPrintable(toName(mode));
  }
}

TEST_F(InvoicesControllerTest, PreviewShowsTheInvoicePdfTitledWithItsNumber) {
  open(twoSaleShop(), QStringLiteral("s1"));
  QStringList shown;
  controller->setShowMessage([&](const QString& text) { shown.append(text); });
  // Typed after the load and looked for on the first PDF page below, which shows that the document
  // is made from the current inputs and not from the stored branding.
  controller->setInput(BrandingInput::clinicName, QStringLiteral("Preview Clinic"));
  controller->preview();
  ASSERT_EQ(fakes.previews.size(), 1);
  EXPECT_EQ(fakes.previews.first().second, "Invoice INV-2081/82-000001");
  EXPECT_TRUE(testing::pdfPageTexts(fakes.previews.first().first).first().contains("Preview Clinic"));
  EXPECT_FALSE(controller->isBusy());
  EXPECT_TRUE(controller->message().isEmpty());
  EXPECT_TRUE(shown.isEmpty()) << "a shown preview is its own outcome";
}

TEST_F(InvoicesControllerTest, PreviewFailuresSayWhatFailedAndLeaveTheInputs) {
  // Sync mode gives no demo name, so the clinic starts out empty.
  open(twoSaleShop(), std::nullopt, ApplicationMode::sync);
  EXPECT_EQ(text(BrandingInput::clinicName), "");
  // Three spaces trim to an empty name, which is refused before the preview service is called. The
  // input still holds the spaces afterwards, so a failure does not rewrite what the user typed.
  controller->setInput(BrandingInput::clinicName, QStringLiteral("   "));
  controller->preview();
  EXPECT_EQ(controller->message(),
            "PDF preview unavailable: Invalid argument: Clinic name is required. You can "
            "retry or export the document.");
  EXPECT_TRUE(fakes.previews.isEmpty());
  EXPECT_EQ(text(BrandingInput::clinicName), "   ");

  controller->setInput(BrandingInput::clinicName, QStringLiteral("Lake Clinic"));
  // Now the name is valid and the service itself throws. Its error gets the same wording around it
  // as the controller's own, and the busy state must end on this path too.
  fakes.previewFailure = std::make_exception_ptr(StateError("The PDF could not be opened for preview."));
  controller->preview();
  EXPECT_EQ(controller->message(),
            "PDF preview unavailable: Bad state: The PDF could not be opened for preview. "
            "You can retry or export the document.");
  EXPECT_FALSE(controller->isBusy());

  // Changed after open() and still effective, so the services have to read the fakes when they
  // run. The preview failure is cleared as well, which leaves the font as the only cause.
  fakes.font = "no font";
  fakes.previewFailure = nullptr;
  controller->preview();
  EXPECT_EQ(controller->message(),
            "PDF preview unavailable: Bad state: The invoice font could not be read. You "
            "can retry or export the document.");
}

TEST_F(InvoicesControllerTest, ExportsNameTheFileAfterTheInvoiceAndReportTheirOutcome) {
  enum class Action { save, print, picked };
  struct Case {
    const char* name;
    Action action;
    std::function<void(FakeInvoiceServices&)> arrange;
    QString message;
  };
  // A dismissed dialog is neither a success nor an error and has its own neutral message. The
  // picker counts as dismissed unless a case sets a picked printer, so that case needs no
  // arranging. A missing print service and an empty printer list end in the same text, which
  // points to the PDF export.
  const QList<Case> cases{
      {"saved", Action::save, [](FakeInvoiceServices&) {}, "PDF saved."},
      {"save dismissed", Action::save, [](FakeInvoiceServices& f) { f.exporter->answer = false; },
       "Cancelled. No file or print success is claimed."},
      {"save failed", Action::save,
       [](FakeInvoiceServices& f) { f.exporter->failure = std::make_exception_ptr(StateError("Disk full.")); },
       "Unable to export invoice: Bad state: Disk full."},
      {"printed", Action::print, [](FakeInvoiceServices&) {}, "Print job submitted."},
      {"print dialog cancelled", Action::print, [](FakeInvoiceServices& f) { f.exporter->answer = false; },
       "Cancelled. No file or print success is claimed."},
      {"no print service", Action::print, [](FakeInvoiceServices& f) { f.exporter->canPrint = false; },
       "Unable to print invoice: Bad state: No compatible print service is available. Export the PDF instead."},
      {"picked and printed", Action::picked,
       [](FakeInvoiceServices& f) { f.printer->picked = QStringLiteral("Front desk"); }, "Print job submitted."},
      {"picker dismissed", Action::picked, [](FakeInvoiceServices&) {},
       "Cancelled. No file or print success is claimed."},
      {"no printer to pick", Action::picked, [](FakeInvoiceServices& f) { f.printer->printers.clear(); },
       "Unable to print invoice: Bad state: No compatible print service is available. Export the PDF instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes keep one case's failure out of the next. They are arranged before open(), which
    // takes its services from them.
    fakes = FakeInvoiceServices();
    c.arrange(fakes);
    open(twoSaleShop(), QStringLiteral("s1"));
    QStringList shown;
    controller->setShowMessage([&](const QString& text) { shown.append(text); });
    switch (c.action) {
      case Action::save:
        controller->save();
        break;
      case Action::print:
        controller->print();
        break;
      case Action::picked:
        controller->printToPickedPrinter();
        break;
    }
    EXPECT_EQ(controller->message(), c.message);
    // The list must hold the text exactly once, so a message shown twice fails as well.
    EXPECT_EQ(shown, QStringList{c.message}) << "the outcome also shows where the user looks";
    EXPECT_FALSE(controller->isBusy());
    // The slash in INV-2081/82-000001 becomes an underscore, as it would otherwise split the file
    // name into a folder and a file. These loops check only what was recorded; a case without an
    // entry is judged by its message alone.
    for (const auto& [bytes, name] : fakes.exporter->saved) EXPECT_EQ(name, "CARVELO-INV-2081_82-000001.pdf|pdf");
    for (const auto& [bytes, name] : fakes.exporter->printed) EXPECT_EQ(name, "CARVELO-INV-2081_82-000001.pdf");
    for (const auto& [printer, job] : fakes.printer->jobs) {
      EXPECT_EQ(printer, "Front desk");
      EXPECT_EQ(job, "CARVELO-INV-2081_82-000001.pdf");
      EXPECT_TRUE(fakes.printer->bytes.startsWith("%PDF"));
    }
  }
}

TEST_F(InvoicesControllerTest, OneExportAtATimeAndTheMessageClearsWhenTheNextStarts) {
  open(twoSaleShop());
  controller->save();
  EXPECT_EQ(controller->message(), "PDF saved.");
  // Stays false if the hook below never runs, so a skipped callback fails the test.
  bool busyDuring = false;
  // Runs inside the exporter's call, while the print is still under way. By then the message of
  // the first save is already gone, so it is cleared at the start of an export and not at its end.
  fakes.exporter->during = [&] {
    busyDuring = controller->isBusy();
    EXPECT_TRUE(controller->message().isEmpty());
    // A second request while one runs is ignored.
    controller->save();
    controller->preview();
  };
  controller->print();
  EXPECT_TRUE(busyDuring);
  // The one entry comes from the save at the top; the save asked for during the print adds none.
  EXPECT_EQ(fakes.exporter->saved.size(), 1);
  EXPECT_EQ(fakes.exporter->printed.size(), 1);
  EXPECT_TRUE(fakes.previews.isEmpty());

  // A new selection clears the message too.
  controller->select(QStringLiteral("s1"));
  EXPECT_TRUE(controller->message().isEmpty());
}

TEST_F(InvoicesControllerTest, AClosedScreenDropsTheOutcomeOfItsExport) {
  open(twoSaleShop());
  // Destroys the controller in the middle of its own export, as closing the screen under an open
  // save dialog would. Once the exporter returns, the export may no longer touch the controller's
  // members or report a message. The bytes have been handed over by then, so one save is still
  // recorded.
  fakes.exporter->during = [&] { controller.reset(); };
  controller->save();
  EXPECT_EQ(fakes.exporter->saved.size(), 1);
  EXPECT_EQ(controller, nullptr);
}

TEST_F(InvoicesControllerTest, StoredBrandingLongerThanAnInputIsShownWholeAndRefusedOnExport) {
  SnapshotData data = twoSaleShop();
  // 200 characters over the limit. The input shows them all, since cutting a stored address
  // silently would print a different one; the export refuses it and names the field.
  const QString address(1200, QLatin1Char('a'));
  withSettings(data, {{"clinic", "Lake Clinic"}, {"address", address}});
  open(data);
  EXPECT_EQ(text(BrandingInput::clinicAddress), address);
  controller->save();
  EXPECT_EQ(controller->message(),
            "Unable to export invoice: Invalid argument: Clinic address exceeds 1000 characters.");
  EXPECT_TRUE(fakes.exporter->saved.isEmpty());

  // Exactly 1000 characters pass, so the limit itself is still allowed.
  controller->setInput(BrandingInput::clinicAddress, address.left(1000));
  controller->save();
  EXPECT_EQ(controller->message(), "PDF saved.");
}

TEST(InvoiceBrandingInputs, OneSetOfLimitsForEveryPresentation) {
  // The name has the tighter limit. The 1000 of the others is the figure the export error quotes
  // for an address that is too long.
  EXPECT_EQ(brandingInputLimit(BrandingInput::clinicName), 200);
  for (BrandingInput input : {BrandingInput::clinicAddress, BrandingInput::pan, BrandingInput::insurance}) {
    EXPECT_EQ(brandingInputLimit(input), 1000);
  }
}

}  // namespace invoices_controller_test
}  // namespace carvelo
