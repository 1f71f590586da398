/*
 * Drives the party payment dialog by keyboard and checks the two ways it can end: a recorded
 * payment, which completes the future with a message, and a discarded one, which completes it with
 * nullopt. Both tests open the dialog from the fixture's window, look it up among that window's
 * children and wait on the returned future. The snapshot behind the repository is also the one
 * given to the dialog, so the figures on screen and the write start from the same balance.
 */
#include "features/ledger/payment_dialog.h"

#include "core/queries/ledger_view.h"
#include "features/ledger/ledger_test_support.h"
#include "features/ledger/payment_controller.h"
#include "ui/design_system/field_message.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace carvelo {
namespace payment_dialog_test {

using testing::settled;

class PaymentDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = testing::sessionOver(start)});
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
  }

  // Owes 650.00 on one sale.
  Party pema() const { return *LedgerView(start).party(PartyKind::customer, legacyCustomerId("Pema Tulvar")); }
  // Null when no dialog is open, so the tests assert on the result before using it.
  PaymentDialog* dialog() const { return window->findChild<PaymentDialog*>(); }

  // Members are destroyed in reverse order: the window and its dialog go first, while the scope
  // they were given still exists.
  SnapshotPtr start = builtInDemoSnapshot();
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<QWidget> window;
};

TEST_F(PaymentDialogTest, EnterRecordsAndCompletesWithWhatIsOutstanding) {
  QFuture<std::optional<QString>> outcome = showPartyPayment(window.get(), *scope, start, pema());
  PaymentDialog* payment = dialog();
  ASSERT_NE(payment, nullptr);
  EXPECT_EQ(payment->windowTitle(), QStringLiteral("Record customer payment"));
  EXPECT_EQ(payment->outstandingLine()->text(), QStringLiteral("Outstanding: NPR 650.00"));

  // Return on the empty field marks it invalid and leaves the dialog open for the next entry.
  QTest::keyClick(payment->amountField(), Qt::Key_Return);
  EXPECT_EQ(payment->amountMessage()->text(), kInvalidPaymentText);
  EXPECT_TRUE(payment->amountField()->property("invalid").toBool());

  // The amount is typed in rupees, not minor units: 650.00 - 150.00 leaves 500.00.
  QTest::keyClicks(payment->amountField(), QStringLiteral("150"));
  EXPECT_EQ(payment->remainingLine()->text(), QStringLiteral("Remaining after payment: NPR 500.00"));
  EXPECT_TRUE(payment->remainingLine()->isVisible());
  QTest::keyClick(payment->amountField(), Qt::Key_Return);
  EXPECT_EQ(payment->confirmButton()->text(), QStringLiteral("Saving…"));
  EXPECT_FALSE(payment->amountField()->isEnabled());
  EXPECT_FALSE(payment->cancelButton()->isEnabled());
  // Escape while the write is running must not close the dialog, or its outcome would be lost to
  // the user.
  QTest::keyClick(payment, Qt::Key_Escape);
  EXPECT_TRUE(payment->isVisible());

  EXPECT_EQ(settled(outcome).result(), QStringLiteral("Payment recorded. Pema Tulvar: NPR 500.00 outstanding."));
}

TEST_F(PaymentDialogTest, EscapeWithAnAmountAsksBeforeDiscarding) {
  QFuture<std::optional<QString>> outcome = showPartyPayment(window.get(), *scope, start, pema());
  PaymentDialog* payment = dialog();
  ASSERT_NE(payment, nullptr);
  QTest::keyClicks(payment->amountField(), QStringLiteral("5"));
  QTest::keyClick(payment, Qt::Key_Escape);
  // No event loop runs between the key press and this lookup, so the question has to open without
  // blocking.
  auto* question = payment->findChild<QDialog*>(QStringLiteral("discard-question"));
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->windowTitle(), kDiscardPaymentTitle);
  auto* discard = question->findChild<QPushButton*>(QStringLiteral("discard-question-confirm"));
  EXPECT_EQ(discard->text(), QStringLiteral("Discard"));
  discard->click();
  EXPECT_EQ(settled(outcome).result(), std::nullopt);
}

}  // namespace payment_dialog_test
}  // namespace carvelo
