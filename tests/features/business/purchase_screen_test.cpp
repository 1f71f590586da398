/*
 * Drives the purchase screen through its widgets and checks what it shows while a purchase is
 * entered, confirmed, left pending or switched between batches. Every test here runs in desktop
 * and in mobile presentation, on a session, scope and screen that the fixture builds anew in that
 * order. Input goes in through choose and addLine, and results are read back from labels, enabled
 * states and the cart table. The scripted session steers how a confirmation ends: it can hold it
 * until released, fail it with a queued exception or let it succeed.
 */
#include "features/business/purchase_screen.h"

#include "core/records/server_confirmation_exception.h"
#include "features/business/purchase_controller.h"
#include "features/business/purchase_test_support.h"
#include "features/business/trade_page_parts.h"
#include "features/shared/business_workspace.h"
#include "features/shared/trade_failure.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/vel_date_field.h"
#include "ui/design_system/vel_table.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace carvelo {
namespace purchase_screen_test {

using testing::waitUntil;

// The bool parameter is the presentation, true for mobile; it reaches the screen through the
// scope's overrides.
class PurchaseScreenTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    repository = std::make_shared<testing::ScriptedTradeSession>(testing::purchaseWorld());
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository, .mobilePresentation = GetParam()});
    screen = std::make_unique<PurchaseScreen>(*scope);
    screen->resize(1200, 900);
    screen->show();
    // The combo boxes can offer medicines only once a snapshot is there. A fatal failure in SetUp
    // keeps the test body from running on an unloaded screen.
    ASSERT_TRUE(waitUntil([&] { return screen->controller()->snapshot() != nullptr; }));
  }

  // Chooses through the widgets as a user would.
  void choose(QComboBox* box, const QString& text) {
    // A text that is not listed gives -1. The assertion then leaves this helper, but the calling
    // test goes on, because a fatal failure returns only from the function it stands in.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // Qt sends activated for a user's choice and not for setCurrentIndex, so the signal is emitted
    // by hand.
    emit box->activated(index);
  }

  // Enters a new batch. The quantity is not typed and stays at what the form holds; a rate of 100
  // giving a total of 100.00 shows that this is 1.
  void addLine(const QString& medicine, const QString& number) {
    choose(screen->medicineChoice(), medicine);
    QTest::keyClicks(screen->batchNumberField(), number);
    QTest::keyClicks(screen->manufacturedField()->lineEdit(), QStringLiteral("2026-01-01"));
    QTest::keyClicks(screen->expiryField()->lineEdit(), QStringLiteral("2028-06-30"));
    QTest::keyClicks(screen->rateField(), QStringLiteral("100"));
    screen->addButton()->click();
  }

  bool mobile() const { return GetParam(); }
  QString title() const { return screen->workspace()->header()->title(); }

  // Members are destroyed in reverse order, so the screen goes before the scope it was given by
  // reference.
  std::shared_ptr<testing::ScriptedTradeSession> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<PurchaseScreen> screen;
};

TEST_P(PurchaseScreenTest, ConfirmingLocksTheDraftAndShowsTheSummary) {
  EXPECT_EQ(title(), QStringLiteral("New Purchase"));
  EXPECT_FALSE(screen->confirmButton()->isEnabled()) << "an empty cart";
  addLine(QStringLiteral("Paracetamol 500 mg"), QStringLiteral("PCM-NEW"));
  ASSERT_EQ(screen->cartTable()->rowCount(), 1);
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("live-total"))->text(), QStringLiteral("Total: NPR 100.00"));
  // On mobile the confirm button belongs to the review step, which needs a line in the cart before
  // it opens.
  if (mobile()) screen->reviewButton()->click();
  EXPECT_EQ(screen->confirmButton()->text(), QStringLiteral("Confirm Purchase"));
  ASSERT_TRUE(screen->confirmButton()->isEnabled());

  // Holding the save keeps the confirmation in flight, so that the locked state can be examined
  // until release lets it finish.
  repository->hold = true;
  screen->confirmButton()->click();
  EXPECT_EQ(screen->confirmButton()->text(), QStringLiteral("Confirming…"));
  EXPECT_FALSE(screen->confirmButton()->isEnabled());
  EXPECT_FALSE(screen->clearButton()->isEnabled());
  EXPECT_FALSE(screen->paidField()->isEnabled());
  for (QWidget* control :
       {static_cast<QWidget*>(screen->medicineChoice()), static_cast<QWidget*>(screen->rateField()),
        static_cast<QWidget*>(screen->quantityField()), static_cast<QWidget*>(screen->addButton())}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  // The lines already in the cart are part of the draft being sent, so their buttons are locked
  // along with the entry fields.
  for (QToolButton* lineButton : screen->cartTable()->findChildren<QToolButton*>()) {
    EXPECT_FALSE(lineButton->isEnabled()) << lineButton->toolTip().toStdString();
  }

  repository->release();
  ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Purchase confirmed"); }));
  auto* summary = screen->findChild<QLabel*>(QStringLiteral("confirmation-summary"));
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->isVisible());
  EXPECT_TRUE(summary->text().startsWith(QStringLiteral("PUR-000006 confirmed • 1 receipt line • NPR 100.00")));
  screen->findChild<QPushButton*>(QStringLiteral("purchase-open-confirmed"))->click();
  // The button carries the confirmed reference into the reports route, where it must match the one
  // in the summary above.
  EXPECT_EQ(scope->routerProvider().current().location, QStringLiteral("/reports?view=purchases&reference=PUR-000006"));
}

TEST_P(PurchaseScreenTest, APendingConfirmationShowsTheNoticeOverALockedDraft) {
  addLine(QStringLiteral("Paracetamol 500 mg"), QStringLiteral("PCM-NEW"));
  if (mobile()) screen->reviewButton()->click();
  // The failure has to be queued before the click, since the session uses it for the confirmation
  // that follows.
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  screen->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !screen->controller()->isSaving(); }));

  auto* queued = screen->findChild<QueuedNotice*>(QStringLiteral("workflow-queued"));
  ASSERT_NE(queued, nullptr);
  EXPECT_FALSE(queued->isHidden());
  EXPECT_EQ(queued->text(), kQueuedConfirmationNotice);
  // A pending answer counts as neither an error nor a confirmed purchase: the title and the cart
  // line stay as they were.
  EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("workflow-error"))->isHidden());
  EXPECT_EQ(title(), QStringLiteral("New Purchase"));
  EXPECT_EQ(screen->cartTable()->rowCount(), 1);
  EXPECT_EQ(screen->confirmButton()->text(), QStringLiteral("Retry confirmation"));
  EXPECT_TRUE(screen->confirmButton()->isEnabled());
  EXPECT_TRUE(screen->clearButton()->isEnabled());
  // Retrying or clearing are the ways on from here. Editing stays closed, so a retry cannot send
  // something other than what the server may already have.
  EXPECT_FALSE(screen->paidField()->isEnabled());
  EXPECT_FALSE(screen->addButton()->isEnabled());
  for (QToolButton* lineButton : screen->cartTable()->findChildren<QToolButton*>()) {
    EXPECT_FALSE(lineButton->isEnabled()) << lineButton->toolTip().toStdString();
  }
}

TEST_P(PurchaseScreenTest, AnExistingBatchDisablesItsOwnFields) {
  choose(screen->medicineChoice(), QStringLiteral("Paracetamol 500 mg"));
  choose(screen->batchChoice(), QStringLiteral("PCM-01"));
  EXPECT_EQ(screen->batchNumberField()->text(), QStringLiteral("PCM-01"));
  // Rate and supplier come from the stored batch, and they are locked because they describe goods
  // already recorded. The quantity stays open for what arrives now.
  EXPECT_EQ(screen->rateField()->text(), QStringLiteral("42.00"));
  EXPECT_EQ(screen->supplierChoice()->currentText(), QStringLiteral("Himalaya Distribution"));
  for (QWidget* control :
       {static_cast<QWidget*>(screen->supplierChoice()), static_cast<QWidget*>(screen->batchNumberField()),
        static_cast<QWidget*>(screen->manufacturedField()), static_cast<QWidget*>(screen->rateField()),
        static_cast<QWidget*>(screen->currencyChoice())}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_TRUE(screen->quantityField()->isEnabled());

  choose(screen->batchChoice(), QStringLiteral("New batch"));
  EXPECT_TRUE(screen->rateField()->isEnabled());
  QTest::keyClicks(screen->rateField(), QStringLiteral("100"));
  // The typed 100 replaces the batch's 42.00, so going back to a new batch has emptied the rate.
  // The line shows the other currency: 100 / 1.60 = 62.50.
  EXPECT_EQ(screen->conversionLine()->text(), QStringLiteral("INR 1 = NPR 1.60  |  INR 62.50"));
  // Switching the currency converts the amount instead of relabelling it: NPR 100.00 becomes INR
  // 62.50, and 62.50 x 1.60 leads back to 100.00.
  choose(screen->currencyChoice(), QStringLiteral("INR"));
  EXPECT_EQ(screen->rateField()->text(), QStringLiteral("62.50"));
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("purchase-conversion"))->text(),
            QStringLiteral("INR 1 = NPR 1.60  |  NPR 100.00"));
}

TEST_P(PurchaseScreenTest, OnlyACartChangeRebuildsTheTable) {
  // Kept for comparing addresses; the table behind it may be gone after a rebuild.
  const VelTable* table = screen->cartTable();
  choose(screen->medicineChoice(), QStringLiteral("Insulin"));
  QTest::keyClicks(screen->batchNumberField(), QStringLiteral("INS"));
  QTest::keyClicks(screen->paidField(), QStringLiteral("5"));
  EXPECT_EQ(screen->cartTable(), table);
  addLine(QStringLiteral("Insulin"), QStringLiteral("INS-NEW"));
  EXPECT_NE(screen->cartTable(), table);
  EXPECT_EQ(screen->cartTable()->rowCount(), 1);
}

TEST_P(PurchaseScreenTest, PanelsFollowThePresentation) {
  // Side-by-side panels exist on desktop alone, step chips on mobile alone, so the rest of the
  // test after the early return is about the steps.
  EXPECT_EQ(screen->findChild<ResponsivePanels*>() != nullptr, !mobile());
  if (!mobile()) {
    EXPECT_EQ(screen->stepChips(), nullptr);
    EXPECT_TRUE(screen->entryPanel()->isVisible());
    EXPECT_TRUE(screen->summaryPanel()->isVisible());
    return;
  }
  StepChips* chips = screen->stepChips();
  ASSERT_NE(chips, nullptr);
  EXPECT_EQ(chips->chip(0)->text(), QStringLiteral("1. Receive"));
  EXPECT_EQ(chips->chip(1)->text(), QStringLiteral("2. Review"));
  // With an empty cart there is nothing to review, so both ways to the second step are closed.
  EXPECT_FALSE(chips->chip(1)->isEnabled());
  EXPECT_FALSE(screen->reviewButton()->isEnabled());
  EXPECT_FALSE(screen->confirmButton()->isVisible());
  EXPECT_EQ(screen->cancelDraftButton()->text(), QStringLiteral("Cancel draft"));
  EXPECT_FALSE(screen->summaryPanel()->isVisible());

  addLine(QStringLiteral("Insulin"), QStringLiteral("INS-NEW"));
  // The same chips pointer is used after the add: a cart change replaces the table but leaves the
  // chips in place.
  EXPECT_TRUE(chips->chip(1)->isEnabled());
  chips->chip(1)->click();
  EXPECT_TRUE(screen->summaryPanel()->isVisible());
  EXPECT_FALSE(screen->entryPanel()->isVisible());
  EXPECT_TRUE(screen->confirmButton()->isVisible());
  EXPECT_FALSE(screen->reviewButton()->isVisible());
  chips->chip(0)->click();
  EXPECT_TRUE(screen->entryPanel()->isVisible());
}

// The lambda puts Desktop or Mobile in the test names in place of an index.
INSTANTIATE_TEST_SUITE_P(Presentations, PurchaseScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mobile" : "Desktop"; });

}  // namespace purchase_screen_test
}  // namespace carvelo
