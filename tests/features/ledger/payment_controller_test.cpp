/*
 * Follows a payment dialog's controller from typing an amount to the recorded, failed, pending or
 * cancelled end. Each test opens controllers over a fixed starting snapshot, while their payments
 * go through a scope to a scripted session that records commands and can be told to fail. Saving
 * is asynchronous, so the tests wait for its end before they read results. Much of the checking
 * concerns the operation key, which has to stay the same for every attempt from one dialog, and
 * the balance that amounts are checked against.
 */
#include "features/ledger/payment_controller.h"

#include "app/ledger_commands.h"
#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/server_confirmation_exception.h"
#include "features/ledger/scripted_ledger_session.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QRegularExpression>

#include <stdexcept>

namespace carvelo {
namespace payment_controller_test {

using testing::waitUntil;

// Gives a future that is already finished, so the controller gets its answer without a real
// dialog. The promise must be started and finished around the result for the future to count as
// complete.
QFuture<bool> answered(bool yes) {
  QPromise<bool> promise;
  promise.start();
  promise.addResult(yes);
  promise.finish();
  return promise.future();
}

const QString kPendingText = QStringLiteral("Pending Confirmation. The transaction is saved on this device.");

// The demo data plus Asha Rimal, who owes 1,500.00 on one sale of the
// reference day, and batch b7 without a supplier, so purchase p5 (30 units
// at 25.00) is owed to no supplier.
SnapshotPtr paymentWorld() {
  // The added sale sets no paid amount, so all of its 150000 is open. Clearing the supplier of b7
  // leaves 30 x 25.00 = 750.00 on p5 that can be paid only through the purchase itself.
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<Sale> sales = base->sales();
  Sale asha;
  asha.id = QStringLiteral("s-asha");
  asha.invoice = QStringLiteral("INV-ASHA");
  asha.customer = QStringLiteral("Asha Rimal");
  asha.date = base->referenceDate();
  asha.totalMinor = 150000;
  sales.append(asha);
  PersistentList<MedicineBatch> batches = base->batches();
  for (qsizetype i = 0; i < batches.size(); ++i) {
    if (batches.at(i).id == QStringLiteral("b7")) batches[i].supplierId = std::nullopt;
  }
  return base->copyWith(SnapshotChanges{.batches = batches, .sales = sales});
}

// GoogleTest builds a new fixture for each test, so commands, failures and `questions` start
// afresh. `start` is set by its member initializer before SetUp() hands it to the session. The
// session is kept here as well as in the scope so that tests can queue failures and read the
// commands sent.
class PaymentControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    repository = std::make_shared<testing::ScriptedLedgerSession>(start);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
  }

  // The dialog opens over `start`, not over what the session holds by then, so a payment recorded
  // earlier in the test does not lower its first balance. `discard` is read when the question is
  // asked, which lets a test change the answer between two cancels.
  template <typename Target>
  std::unique_ptr<PaymentController> open(const Target& target) {
    auto payment = std::make_unique<PaymentController>(*scope, start, target);
    payment->setConfirmDiscard([this] {
      ++questions;
      return answered(discard);
    });
    return payment;
  }

  // Use this only with an amount the controller accepts: a refused one never starts saving and
  // fails the expectation. It returns after success and failure alike, so the caller must check
  // which it was.
  void saveAndWait(PaymentController& payment) {
    payment.save();
    EXPECT_TRUE(payment.isSaving());
    waitUntil([&] { return !payment.isSaving(); });
  }

  // std::get throws if the command is of another type. The index counts every command the session
  // received, including failed attempts and those sent from outside the dialog.
  const RecordPayment& sent(qsizetype at) const { return std::get<RecordPayment>(repository->commands.at(at)); }

  Party asha() const { return *LedgerView(start).party(PartyKind::customer, legacyCustomerId("Asha Rimal")); }
  // Picks p5 by its position as the fifth purchase, so the order of the demo purchases matters
  // here.
  Purchase unlinked() const { return start->purchases().at(4); }

  SnapshotPtr start = paymentWorld();
  std::shared_ptr<testing::ScriptedLedgerSession> repository;
  std::unique_ptr<AppScope> scope;
  int questions = 0;
  bool discard = false;
};

// The two arrays run in parallel, so a new target needs its expected texts at the same index. The
// supplier's balance is computed from the snapshot, while the other two are fixed by
// paymentWorld().
TEST_F(PaymentControllerTest, TextsByTarget) {
  const Party supplier = *LedgerView(start).party(PartyKind::supplier, QStringLiteral("supplier-1"));
  const std::unique_ptr<PaymentController> payments[] = {open(asha()), open(supplier), open(unlinked())};
  const struct {
    QString title, heading, explanation, outstanding;
  } expected[] = {
      {QStringLiteral("Record customer payment"), QStringLiteral("Asha Rimal"),
       QStringLiteral("Payments apply to the oldest outstanding invoices first."),
       QStringLiteral("Outstanding: NPR 1,500.00")},
      {QStringLiteral("Record supplier payment"), QStringLiteral("Himalaya Distribution"),
       QStringLiteral("Payments apply to the oldest outstanding invoices first."),
       QStringLiteral("Outstanding: ") + formatMoney(LedgerView(start).balance(supplier))},
      {QStringLiteral("Record purchase payment"), QStringLiteral("PUR-261110-02"),
       QStringLiteral("This payment applies to the purchase shown above."), QStringLiteral("Outstanding: NPR 750.00")},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].title.toStdString());
    EXPECT_EQ(payments[i]->title(), expected[i].title);
    EXPECT_EQ(payments[i]->heading(), expected[i].heading);
    EXPECT_EQ(payments[i]->explanation(), expected[i].explanation);
    EXPECT_EQ(payments[i]->outstandingText(), expected[i].outstanding);
    EXPECT_EQ(payments[i]->cancelLabel(), QStringLiteral("Cancel"));
    EXPECT_EQ(payments[i]->confirmLabel(), QStringLiteral("Confirm payment"));
  }
}

// Typing alone shows no error; the message appears only with save(). The limit is tested to the
// minor unit: 1500.01 is 150001 against 150000 owed and is refused, while 1500 leaves exactly 0.
TEST_F(PaymentControllerTest, AmountChecksAndRemainingLine) {
  const struct {
    QString amount, error, remaining;
  } cases[] = {
      {QString(), kInvalidPaymentText, QString()},
      {QStringLiteral("1.234"), kInvalidPaymentText, QString()},
      {QStringLiteral("12,00"), kInvalidPaymentText, QString()},
      {QStringLiteral("0"), kZeroPaymentText, QString()},
      {QStringLiteral("0.00"), kZeroPaymentText, QString()},
      {QStringLiteral("1500.01"), kExcessPaymentText, QString()},
      {QStringLiteral("1500"), QString(), QStringLiteral("Remaining after payment: NPR 0.00")},
      {QStringLiteral("200.5"), QString(), QStringLiteral("Remaining after payment: NPR 1,299.50")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.amount.toStdString());
    // A new dialog per case starts again from 1,500.00 although an earlier case has already sent
    // 1500. That is why 200.5 leaves 150000 - 20050 = 129950, shown as NPR 1,299.50.
    auto payment = open(asha());
    payment->setAmount(row.amount);
    EXPECT_EQ(payment->remainingText(), row.remaining);
    EXPECT_EQ(payment->amountError(), QString()) << "no message while typing";
    payment->save();
    EXPECT_EQ(payment->amountError(), row.error);
    // Read straight after save(): a refused amount must not start a write at all, and an accepted
    // one is saving at once.
    EXPECT_EQ(payment->isSaving(), row.error.isEmpty());
    waitUntil([&] { return !payment->isSaving(); });
  }
  EXPECT_EQ(repository->commands.size(), 2) << "only the valid amounts were sent";
}

// Once save() has shown a message, each change of the amount checks it again: 0 gives the zero
// text, 2000 exceeds 1,500.00, and 20 clears the message without another save.
TEST_F(PaymentControllerTest, ShownMessageFollowsTheAmount) {
  auto payment = open(asha());
  payment->setAmount(QStringLiteral("0"));
  payment->save();
  EXPECT_EQ(payment->amountError(), kZeroPaymentText);
  payment->setAmount(QStringLiteral("2000"));
  EXPECT_EQ(payment->amountError(), kExcessPaymentText);
  payment->setAmount(QStringLiteral("20"));
  EXPECT_EQ(payment->amountError(), QString());
}

// The text tells the balance after the payment, 150000 - 100000 = 50000. The command names the
// party and leaves the purchase empty, so it is not tied to one invoice.
TEST_F(PaymentControllerTest, RecordedPaymentTellsWhatIsStillOutstanding) {
  auto payment = open(asha());
  payment->setAmount(QStringLiteral("1000"));
  saveAndWait(*payment);
  EXPECT_TRUE(payment->isClosed());
  EXPECT_EQ(payment->recordedText(), QStringLiteral("Payment recorded. Asha Rimal: NPR 500.00 outstanding."));
  ASSERT_EQ(repository->commands.size(), 1);
  EXPECT_EQ(sent(0), (RecordPayment{payment->operationKey(), asha().id, std::nullopt, PartyKind::customer, 100000}));
}

// The reverse of a party payment: the purchase id is set and the party left empty, because p5 has
// no supplier to name. 75000 - 10000 leaves 65000, shown as NPR 650.00.
TEST_F(PaymentControllerTest, PurchasePaymentGoesToTheInvoiceWithoutParty) {
  auto payment = open(unlinked());
  payment->setAmount(QStringLiteral("100"));
  saveAndWait(*payment);
  EXPECT_EQ(payment->recordedText(), QStringLiteral("Payment recorded. PUR-261110-02: NPR 650.00 outstanding."));
  ASSERT_EQ(repository->commands.size(), 1);
  EXPECT_EQ(sent(0), (RecordPayment{payment->operationKey(), std::nullopt, unlinked().id, PartyKind::supplier, 10000}));
}

TEST_F(PaymentControllerTest, KeyIsNewPerDialogAndKeptForEveryAttempt) {
  auto first = open(asha());
  auto second = open(asha());
  // Accepts a version 4 UUID in lower case and without braces; the anchored pattern makes the
  // whole key match, not just a part of it.
  const QRegularExpression uuid(QRegularExpression::anchoredPattern(
      QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_TRUE(uuid.match(first->operationKey()).hasMatch()) << first->operationKey().toStdString();
  EXPECT_NE(first->operationKey(), second->operationKey());

  // One queued failure affects only the first attempt; the second goes through. The failed attempt
  // is still listed among the commands, so two are expected.
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk full")));
  first->setAmount(QStringLiteral("10"));
  saveAndWait(*first);
  EXPECT_EQ(first->error(), QStringLiteral("Not saved. Your data is unchanged; check storage and retry. disk full"));
  EXPECT_FALSE(first->isLocked());
  // After an ordinary failure nothing was stored, so the amount may still change from 10 to 20
  // while the key stays the same.
  first->setAmount(QStringLiteral("20"));
  saveAndWait(*first);
  ASSERT_EQ(repository->commands.size(), 2);
  EXPECT_EQ(sent(0).key, first->operationKey());
  EXPECT_EQ(sent(1).key, first->operationKey());
  EXPECT_EQ(sent(1).amountMinor, 2000);
  EXPECT_TRUE(first->isClosed());
}

// With a pending confirmation the payment is already saved on the device. The amount is therefore
// frozen, a later setAmount() is ignored, and closing has no input to discard and asks nothing. No
// recorded text is given, since the payment is not yet confirmed.
TEST_F(PaymentControllerTest, PendingConfirmationLocksTheAmountAndCloseAsksNothing) {
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  auto payment = open(asha());
  payment->setAmount(QStringLiteral("300"));
  saveAndWait(*payment);
  EXPECT_TRUE(payment->isLocked());
  EXPECT_EQ(payment->error(), kPendingText);
  EXPECT_FALSE(payment->amountEditable());
  EXPECT_EQ(payment->cancelLabel(), QStringLiteral("Close"));
  EXPECT_EQ(payment->confirmLabel(), QStringLiteral("Check payment"));
  payment->setAmount(QStringLiteral("1"));
  EXPECT_EQ(payment->amount(), QStringLiteral("300"));

  payment->cancel();
  EXPECT_TRUE(payment->isClosed());
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(payment->recordedText(), std::nullopt);
}

// Whole commands are compared, not just keys: checking a pending payment must repeat the same
// amount and target. The balance falls by 300.00 only once, from 1,500.00 to 1,200.00.
TEST_F(PaymentControllerTest, CheckPaymentSendsTheSameOperationAgain) {
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  auto payment = open(asha());
  payment->setAmount(QStringLiteral("300"));
  saveAndWait(*payment);
  ASSERT_TRUE(payment->isLocked());
  payment->save();
  EXPECT_EQ(payment->confirmLabel(), QStringLiteral("Saving…"));
  waitUntil([&] { return payment->isClosed(); });
  ASSERT_EQ(repository->commands.size(), 2);
  EXPECT_EQ(sent(0), sent(1));
  EXPECT_EQ(payment->recordedText(), QStringLiteral("Payment recorded. Asha Rimal: NPR 1,200.00 outstanding."));
}

TEST_F(PaymentControllerTest, CancelAsksOnlyWhenAnAmountIsTyped) {
  auto empty = open(asha());
  empty->cancel();
  EXPECT_TRUE(empty->isClosed());
  EXPECT_EQ(questions, 0);

  auto typed = open(asha());
  typed->setAmount(QStringLiteral("5"));
  discard = false;
  typed->cancel();
  // Counting the question is not enough, since its answer may be handled later. The events are
  // settled first, so that a wrong close would have happened before the dialog is checked.
  waitUntil([&] { return questions == 1; });
  testing::settleEvents();
  EXPECT_FALSE(typed->isClosed()) << "Keep editing";
  EXPECT_EQ(typed->amount(), QStringLiteral("5"));
  discard = true;
  typed->cancel();
  waitUntil([&] { return typed->isClosed(); });
  EXPECT_EQ(typed->recordedText(), std::nullopt);
  EXPECT_TRUE(repository->commands.isEmpty());
}

TEST_F(PaymentControllerTest, WhileSavingNothingClosesOrSavesAgain) {
  auto payment = open(asha());
  payment->setAmount(QStringLiteral("5"));
  // With `discard` true, a question asked by mistake would be answered with yes and close the
  // dialog, so the checks below would notice it.
  discard = true;
  payment->save();
  ASSERT_TRUE(payment->isSaving());
  EXPECT_FALSE(payment->amountEditable());
  payment->cancel();
  payment->save();
  EXPECT_FALSE(payment->isClosed());
  EXPECT_EQ(questions, 0);
  waitUntil([&] { return payment->isClosed(); });
  EXPECT_EQ(repository->commands.size(), 1);
}

TEST_F(PaymentControllerTest, OverpaymentRefusalReadsTheBalanceAgain) {
  auto payment = open(asha());
  // Another screen records 1,000.00 of the 1,500.00 meanwhile.
  testing::settled(scope->ledgerCommands().submit(
      RecordPayment{QStringLiteral("elsewhere"), asha().id, std::nullopt, PartyKind::customer, 100000}));
  payment->setAmount(QStringLiteral("1500"));
  saveAndWait(*payment);
  EXPECT_EQ(payment->error(),
            QStringLiteral("Overpayment is not supported. Payment cannot exceed the outstanding balance."));
  EXPECT_EQ(payment->balance(), 50000);
  EXPECT_EQ(payment->outstandingText(), QStringLiteral("Outstanding: NPR 500.00"));
  // The typed 1500 stays in place and is now measured against 500.00, so the excess message
  // appears and the remaining line is empty.
  EXPECT_EQ(payment->amountError(), kExcessPaymentText);
  EXPECT_EQ(payment->remainingText(), QString());
  EXPECT_FALSE(payment->isLocked());

  payment->save();
  EXPECT_FALSE(payment->isSaving()) << "checked against the balance read again";
  payment->setAmount(QStringLiteral("500"));
  EXPECT_EQ(payment->remainingText(), QStringLiteral("Remaining after payment: NPR 0.00"));
  saveAndWait(*payment);
  EXPECT_EQ(payment->recordedText(), QStringLiteral("Payment recorded. Asha Rimal: NPR 0.00 outstanding."));
  // Command 0 is the payment from elsewhere, 1 the refused 1500 and 2 the accepted 500. The save
  // in between was stopped by the controller and sent nothing.
  EXPECT_EQ(sent(1).key, sent(2).key) << "the same operation throughout";
}

}  // namespace payment_controller_test
}  // namespace carvelo
