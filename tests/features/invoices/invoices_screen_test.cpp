/*
 * Runs the whole invoices screen in a test window, 1200 pixels wide for the desktop layout and 400
 * for the phone, over a fixed repository and fake services. A case opens the screen, lets the load
 * and the queued updates finish, then clicks and types through QTest and reads the outcome from
 * widgets, controller and fakes. Every opening builds a new screen, so view pointers taken before
 * it must be fetched again. Only one of the two views exists at a time; the accessor of the other
 * returns null.
 */
#include "features/invoices/invoices_screen.h"

#include "app/router.h"
#include "core/records/business_ledger.h"
#include "features/invoices/invoice_actions.h"
#include "features/invoices/invoice_branding_fields.h"
#include "features/invoices/invoice_selector.h"
#include "features/invoices/invoices_desktop_view.h"
#include "features/invoices/invoices_mobile_view.h"
#include "features/invoices/invoices_test_support.h"
#include "ui/design_system/mobile_disclosure_card.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_table.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace invoices_screen_test {

using testing::twoSaleShop;

// Gathers what a user could read below the root: labels that are not hidden and not empty, then
// the texts a table paints itself, which no QLabel holds. Visibility is asked relative to the
// window, so a label inside a hidden parent is left out.
QStringList labelTexts(const QWidget* root) {
  QStringList texts;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root->window()) && !label->text().isEmpty()) texts << label->text();
  }
  return texts + testing::paintedTableTexts(root);
}

class InvoicesScreenTest : public ::testing::Test {
 protected:
  void open(SnapshotData data, std::optional<QString> saleId = std::nullopt, bool mobile = false,
            ApplicationMode mode = ApplicationMode::demo) {
    repository = std::make_shared<testing::FixedRepository>(testing::invoiceSnapshot(std::move(data)));
    openOver(repository, std::move(saleId), mobile, mode);
    // The controller can finish loading before the widgets have caught up, so the queued updates
    // are run as well before a case reads them.
    ASSERT_TRUE(testing::waitUntil([&] { return screen->controller().load() != InvoicesController::Load::loading; }));
    testing::settle();
  }

  // Does not wait for the load, so a case can look at the screen while it is still loading. The
  // mobile flag goes to both the surroundings and the window width, which keeps the two in
  // agreement.
  void openOver(std::shared_ptr<testing::FixedRepository> over, std::optional<QString> saleId, bool mobile = false,
                ApplicationMode mode = ApplicationMode::demo) {
    surroundings = std::make_unique<testing::Surroundings>(mobile);
    scope = testing::makeScope(over, mode);
    screen = new InvoicesScreen(*scope, std::move(saleId), fakes.services());
    surroundings->show(screen, mobile ? 400 : 1200, 900);
  }

  // Clicks an action and lets its queued run finish.
  void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    testing::settle();
  }

  testing::FakeInvoiceServices fakes;
  std::shared_ptr<testing::FixedRepository> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<testing::Surroundings> surroundings;
  InvoicesScreen* screen = nullptr;
};

TEST_F(InvoicesScreenTest, TheDesktopShowsTheNewestInvoiceWithItsBrandingFiguresAndActions) {
  SnapshotData data = twoSaleShop(2);
  LedgerData ledger;
  ledger.settings = {{"clinic", "Lake Clinic"}, {"address", "Pokhara"}};
  // The sale reaches this party through its id in saleCustomers. The contact and address lines
  // expected on the card come from here, while the clinic's own address comes from the settings.
  ledger.parties = {{"c-bina", "Bina Thapa", "9800000002", "Baneshwor", PartyKind::customer}};
  ledger.saleCustomers = {{"s2", "c-bina"}};
  data.ledger = BusinessLedger(ledger);
  open(data);
  InvoicesDesktopView* view = screen->desktopView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(screen->mobileView(), nullptr);
  EXPECT_FALSE(screen->emptyCard()->isVisible());
  EXPECT_FALSE(screen->failureCard()->isVisible());

  EXPECT_EQ(view->selector()->count(), 2);
  EXPECT_EQ(view->selector()->currentText(), "INV-2081/82-000002 \u00b7 Bina Thapa");
  EXPECT_EQ(editorText(view->fields()->field(BrandingInput::clinicName)), "Lake Clinic");
  EXPECT_EQ(editorText(view->fields()->field(BrandingInput::clinicAddress)), "Pokhara");

  ASSERT_NE(view->invoiceCard(), nullptr);
  const QStringList texts = labelTexts(view->invoiceCard());
  for (const char* expected : {"Invoice INV-2081/82-000002", "2026-11-10 \u00b7 Bina Thapa", "Contact: 9800000002",
                               "Address: Baneshwor", "Medicine 1\nB-1", "NPR 10.00", "Subtotal: NPR 10.00",
                               "Net total: NPR 10.00", "Paid: NPR 0.00", "Outstanding: NPR 10.00"}) {
    // The list is searched for whole entries, so "NPR 10.00" needs a label or cell of its own and
    // is not met by the subtotal line.
    EXPECT_TRUE(texts.contains(expected)) << expected << "\n" << texts.join(" | ").toStdString();
  }
  // Joined into one text to search for a part, because an amount would follow the colon. The
  // column title "Discount" has no colon and does not match.
  EXPECT_FALSE(texts.join(' ').contains("Discount: "));
  auto* table = view->invoiceCard()->findChild<VelTable*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->titles(),
            QStringList({"Medicine / batch", "Quantity", "Historical rate", "Discount", "Net amount"}));

  click(view->actions()->saveButton());
  EXPECT_EQ(view->actions()->message()->text(), "PDF saved.");
  EXPECT_TRUE(view->actions()->message()->isVisible());
  const SnackBar* bar = testing::snackBarInView(screen);
  ASSERT_NE(bar, nullptr) << "the outcome shows where the user looks, not only under the actions";
  EXPECT_EQ(bar->text(), "PDF saved.");
  EXPECT_EQ(fakes.exporter->saved.first().second, "CARVELO-INV-2081_82-000002.pdf|pdf");
}

TEST_F(InvoicesScreenTest, ActionsAndTheSelectorWaitWhileAnExportRuns) {
  open(twoSaleShop());
  InvoicesDesktopView* view = screen->desktopView();
  // Stays false if the hook never runs.
  bool waited = false;
  fakes.exporter->during = [&] {
    // Lets the widgets take over the busy state before they are read; the export is still under
    // way at this point.
    testing::settle();
    InvoiceActions* actions = screen->desktopView()->actions();
    // Everything that could start another export or change the sale is off, while the branding
    // fields stay open for typing.
    waited = !actions->printButton()->isEnabled() && !actions->previewButton()->isEnabled() &&
             actions->progress()->isVisible() && !view->selector()->isEnabled() &&
             view->fields()->field(BrandingInput::clinicName)->isEnabled();
  };
  click(view->actions()->printButton());
  EXPECT_TRUE(waited);
  EXPECT_TRUE(view->actions()->printButton()->isEnabled());
  EXPECT_TRUE(view->selector()->isEnabled());
  EXPECT_FALSE(view->actions()->progress()->isVisible());
  EXPECT_EQ(view->actions()->message()->text(), "Print job submitted.");
}

TEST_F(InvoicesScreenTest, AnUnknownSaleShowsTheRedCardAndNothingSelectedUntilOneIsChosen) {
  open(twoSaleShop(), QStringLiteral("missing"));
  InvoicesDesktopView* view = screen->desktopView();
  EXPECT_EQ(view->failure()->text(), "Bad state: Invoice not found.");
  EXPECT_TRUE(view->failure()->isVisible());
  // The selector must not fall back to the first sale, which would name an invoice that is not on
  // the screen.
  EXPECT_EQ(view->selector()->currentIndex(), -1);
  EXPECT_EQ(view->invoiceCard(), nullptr);

  view->selector()->setCurrentIndex(0);
  // Qt sends activated only for a user's choice, not for setCurrentIndex(), so it is emitted by
  // hand.
  emit view->selector()->activated(0);
  testing::settle();
  EXPECT_FALSE(view->failure()->isVisible());
  ASSERT_NE(view->invoiceCard(), nullptr);
  EXPECT_TRUE(labelTexts(view->invoiceCard()).contains("Invoice INV-2081/82-000001"));
}

TEST_F(InvoicesScreenTest, WithoutSalesOnlyTheEmptyCardShows) {
  SnapshotData empty = testing::invoiceShop(1);
  empty.sales = {};
  empty.saleLines = {};
  open(empty);
  EXPECT_TRUE(screen->emptyCard()->isVisible());
  EXPECT_TRUE(labelTexts(screen->emptyCard()).contains(kNoConfirmedSalesText));
  // The desktop view is built even without sales and only hidden, so its pointer can be used here.
  EXPECT_FALSE(screen->desktopView()->isVisible());
  EXPECT_FALSE(screen->desktopView()->selector()->isVisible());
}

TEST_F(InvoicesScreenTest, LoadingShowsProgressAndAFailedLoadOffersTheRetry) {
  repository = std::make_shared<testing::FixedRepository>(testing::invoiceSnapshot(twoSaleShop()));
  // Set before the screen is built, so that its first load stays pending. The loading state then
  // lasts until the held result is failed by hand.
  repository->holding = true;
  openOver(repository, std::nullopt);
  EXPECT_TRUE(screen->loading()->isVisible());
  EXPECT_FALSE(screen->failureCard()->isVisible());
  repository->held.fail(StateError("Workspace unavailable."));
  ASSERT_TRUE(testing::waitUntil([&] { return screen->failureCard()->isVisible(); }));
  EXPECT_EQ(screen->retryButton()->text(), "Invoices unavailable \u2014 Retry");
  EXPECT_FALSE(screen->desktopView()->isVisible());

  // Released before the click, or the retry would be left pending like the first load.
  repository->holding = false;
  click(screen->retryButton());
  ASSERT_TRUE(testing::waitUntil([&] { return screen->desktopView()->isVisible(); }));
  EXPECT_FALSE(screen->failureCard()->isVisible());
}

TEST_F(InvoicesScreenTest, TheSubtitleNamesDemonstrationSalesOnlyInTheDemo) {
  for (const auto& [mode, subtitle] :
       {std::pair{ApplicationMode::demo, "Confirmed demonstration sales with preview and PDF export"},
        std::pair{ApplicationMode::local, "Confirmed sales with preview and PDF export"}}) {
    open(twoSaleShop(), std::nullopt, false, mode);
    // Compared with whole labels, so only the exact wording for the mode counts.
    EXPECT_TRUE(labelTexts(screen).contains(subtitle)) << subtitle;
  }
}

TEST_F(InvoicesScreenTest, ANewLocationShowsItsSale) {
  // Starts on s2, so the new location has something to change.
  open(twoSaleShop(), QStringLiteral("s2"));
  // One route is enough to turn a location into the match that updateRoute() takes. The sale comes
  // from the query, and the second parameter must not get in its way.
  const Router router({Route{QStringLiteral("/invoices"), {}, {}, {}, {}}}, QStringLiteral("/invoices"));
  screen->updateRoute(router.match(QStringLiteral("/invoices?saleId=s1&returnTo=%2Fsales")));
  testing::settle();
  EXPECT_EQ(screen->desktopView()->selector()->currentText(), "INV-2081/82-000001 \u00b7 Asha Rimal");
}

TEST_F(InvoicesScreenTest, TypedBrandingGoesIntoTheNextExport) {
  open(twoSaleShop(), QStringLiteral("s1"));
  auto* name = qobject_cast<QLineEdit*>(screen->desktopView()->fields()->field(BrandingInput::clinicName));
  ASSERT_NE(name, nullptr);
  // The field already holds the demo name; with everything selected the typed text replaces it
  // instead of being added.
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Typed Clinic"));
  // Checked before the focus leaves the field: the text reaches the controller while typing, so an
  // export started right away uses it.
  EXPECT_EQ(screen->controller().input(BrandingInput::clinicName), "Typed Clinic");
  click(screen->desktopView()->actions()->previewButton());
  ASSERT_EQ(fakes.previews.size(), 1);
  EXPECT_TRUE(testing::pdfPageTexts(fakes.previews.first().first).first().contains("Typed Clinic"));
}

TEST_F(InvoicesScreenTest, OnAPhoneItemsComeTwentyAtATimeUnderTheSummary) {
  open(testing::invoiceShop(45), std::nullopt, true);
  InvoicesMobileView* view = screen->mobileView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(screen->desktopView(), nullptr);
  EXPECT_FALSE(view->details()->isExpanded());
  EXPECT_TRUE(labelTexts(view).contains("Invoice items \u00b7 45"));
  // Counts the cards on each page, beginning with the one shown at the start.
  QList<int> pages{static_cast<int>(view->itemCards().size())};
  EXPECT_FALSE(view->previousItems()->isEnabled());
  while (view->nextItems()->isEnabled()) {
    click(view->nextItems());
    pages.append(static_cast<int>(view->itemCards().size()));
  }
  // 45 items fill two pages of 20 and leave 5 for the last, where the next button is disabled and
  // ends the loop.
  EXPECT_EQ(pages, (QList<int>{20, 20, 5}));
  EXPECT_TRUE(view->previousItems()->isEnabled());
  // Two pages of 20 come before it, so the last page begins with item 41.
  EXPECT_TRUE(labelTexts(view->itemCards().first()).contains("Medicine 41"));

  open(testing::invoiceShop(20), std::nullopt, true);
  EXPECT_EQ(screen->mobileView()->itemCards().size(), 20);
  // With nothing to page through the button is not there at all, rather than disabled, so callers
  // have to expect null.
  EXPECT_EQ(screen->mobileView()->nextItems(), nullptr);
}

TEST_F(InvoicesScreenTest, OnAPhoneTheSummaryFollowsTheTypedClinic) {
  open(twoSaleShop(), std::nullopt, true);
  InvoicesMobileView* view = screen->mobileView();
  EXPECT_EQ(view->clinicName()->text(), "Sondrel Care Clinic");
  // The details are folded when the screen opens, so they are unfolded before typing, as a user
  // would do.
  view->details()->setExpanded(true);
  auto* address = qobject_cast<QLineEdit*>(view->fields()->field(BrandingInput::clinicAddress));
  ASSERT_NE(address, nullptr);
  QTest::keyClicks(address, QStringLiteral("Pokhara"));
  QTest::keyClicks(qobject_cast<QLineEdit*>(view->fields()->field(BrandingInput::pan)), QStringLiteral("301"));
  // Read without settle() after the last key, so the summary has to follow the typing directly.
  const QStringList texts = labelTexts(view->summary());
  EXPECT_TRUE(texts.contains("Pokhara"));
  EXPECT_TRUE(texts.contains("PAN: 301"));
  EXPECT_TRUE(texts.contains("Recorded payments"));
}

TEST_F(InvoicesScreenTest, OnAPhoneAStoredLogoShowsAndADamagedOneDoesNot) {
  const QByteArray png = testing::pngImageBytes(30, 20);
  for (const auto& [stored, shown] :
       {std::pair{QString::fromLatin1(png.toBase64()), true}, std::pair{QStringLiteral("bm90IGEgcG5n"), false}}) {
    SnapshotData data = twoSaleShop();
    LedgerData ledger;
    ledger.settings = {{"invoiceLogo", stored}};
    data.ledger = BusinessLedger(ledger);
    open(data, std::nullopt, true);
    auto* logo = screen->mobileView()->summary()->findChild<QLabel*>(QStringLiteral("invoice-logo"));
    // A missing label and a label without a picture both count as not shown, so either way of
    // leaving out the damaged logo passes.
    EXPECT_EQ(logo != nullptr && !logo->pixmap().isNull(), shown);
  }
}

}  // namespace invoices_screen_test
}  // namespace carvelo
