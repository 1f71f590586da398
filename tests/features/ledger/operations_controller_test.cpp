/*
 * Runs the controller behind the ledger screens against a scripted repository, without widgets. A
 * submission sets it busy at once, sends the command, and ends either in a refreshed snapshot and
 * the saved text or in a message that tells why it failed, with the old snapshot kept. The other
 * tests follow the draft: which modes hold one, when clearing it asks first, and how the guard in
 * the application scope hears of typed text and of saving.
 */
#include "features/ledger/operations_controller.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "features/ledger/operations_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace operations_controller_test {

using testing::OperationsFixture;

// One ready command serves for the submissions below, since the repository decides the outcome;
// just the key differs.
SetReminderStatus contacted(const QString& key) { return {key, QStringLiteral("s1"), QStringLiteral("Contacted")}; }

TEST(OperationsController, TitleAndPageByMode) {
  const struct {
    LedgerWorkspace mode;
    QString title, page;
    bool draft;
  } cases[] = {
      {LedgerWorkspace::returns, QStringLiteral("Returns"), QStringLiteral("ledger-returns"), true},
      {LedgerWorkspace::expenses, QStringLiteral("Expenses"), QStringLiteral("ledger-expenses"), true},
      {LedgerWorkspace::reminders, QStringLiteral("Follow-up Reminders"), QStringLiteral("ledger-reminders"), false},
      {LedgerWorkspace::payments, QStringLiteral("Payments & Balances"), QStringLiteral("ledger-payments"), false},
  };
  for (const auto& row : cases) {
    OperationsFixture f(row.mode);
    EXPECT_EQ(f.screen->title(), row.title);
    EXPECT_EQ(f.screen->pageId(), row.page);
    EXPECT_EQ(f.screen->holdsDraft(), row.draft);
  }
}

TEST(OperationsController, SuccessClearsTheInputsWhenAskedAndSaysSaved) {
  OperationsFixture f(LedgerWorkspace::returns);
  f.screen->setAmountText(QStringLiteral("3"));
  f.screen->setReasonText(QStringLiteral("Damaged"));
  f.screen->setMessage(QStringLiteral("old"));
  QStringList shown;
  f.screen->setShowMessage([&](const QString& text) { shown.append(text); });
  bool succeeded = false;
  // False keeps the typed text after a success, so the amount is still 3 below; the last
  // submission passes true and empties it.
  f.screen->submit(contacted(QStringLiteral("k1")), false, [&] { succeeded = true; });
  EXPECT_TRUE(f.screen->busy());
  EXPECT_EQ(f.screen->message(), QString()) << "a submission starts without a message";
  f.screen->submit(contacted(QStringLiteral("k2")), false);
  f.settle();
  ASSERT_EQ(f.repository->commands.size(), 1) << "a second submit while busy does nothing";
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(f.screen->message(), kSavedText);
  EXPECT_EQ(shown, QStringList{kSavedText});
  EXPECT_EQ(f.screen->amountText(), QStringLiteral("3"));
  EXPECT_NE(f.screen->snapshot(), f.start) << "the screen follows the refreshed snapshot";

  f.screen->submit(contacted(QStringLiteral("k3")), true);
  f.settle();
  EXPECT_EQ(f.screen->amountText(), QString());
  EXPECT_EQ(f.screen->reasonText(), QString());
}

// The message depends on the kind of failure: a validation error gives its own text, several field
// errors are joined in one line, a pending confirmation says that the transaction is saved on this
// device, and the text of a plain runtime error is appended to the general storage advice.
TEST(OperationsController, FailuresKeepTheInputsAndSayWhy) {
  const struct {
    std::exception_ptr failure;
    QString message;
  } cases[] = {
      {std::make_exception_ptr(
           BusinessValidationException(QStringLiteral("ledger"), QStringLiteral("Unknown reminder or status."))),
       QStringLiteral("Unknown reminder or status.")},
      {std::make_exception_ptr(MedicineValidationException(StringMap{
           {QStringLiteral("a"), QStringLiteral("First.")}, {QStringLiteral("b"), QStringLiteral("Second.")}})),
       QStringLiteral("First. Second.")},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)),
       QStringLiteral("Pending Confirmation. The transaction is saved on this device.")},
      {std::make_exception_ptr(std::runtime_error("disk full")),
       QStringLiteral("Not saved. Your data is unchanged; check storage and retry. disk full")},
  };
  for (const auto& row : cases) {
    OperationsFixture f(LedgerWorkspace::expenses);
    f.repository->failures.append(row.failure);
    f.screen->setAmountText(QStringLiteral("12.50"));
    QStringList shown;
    f.screen->setShowMessage([&](const QString& text) { shown.append(text); });
    bool failed = false;
    // Clearing is asked for here, yet the amount stays, because it takes a success to clear the
    // inputs.
    f.screen->submit(contacted(QStringLiteral("k")), true, {}, [&] { failed = true; });
    f.settle();
    EXPECT_TRUE(failed);
    EXPECT_EQ(f.screen->message(), row.message);
    EXPECT_EQ(shown, QStringList{row.message});
    EXPECT_EQ(f.screen->amountText(), QStringLiteral("12.50"));
    EXPECT_EQ(f.screen->snapshot(), f.start);
  }
}

// A date and an old message are dropped without a question. With a reason typed the question comes
// first: answering no keeps the text and sends no signal, so the count reaches 2 after three
// calls.
TEST(OperationsController, ClearDraftAsksOnlyOverTypedText) {
  OperationsFixture f(LedgerWorkspace::expenses);
  f.screen->setDateText(QStringLiteral("2026-11-01"));
  f.screen->setMessage(QStringLiteral("Saved."));
  // Drawn before the clearing so that there is a key to compare with; without a renewal the same
  // prefix would give it again.
  const QString key = f.screen->keys().key(QStringLiteral("expense"));
  int cleared = 0;
  QObject::connect(f.screen.get(), &OperationsController::draftCleared, [&] { ++cleared; });
  f.screen->clearDraft();
  EXPECT_TRUE(f.questions.isEmpty());
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(f.screen->dateText(), QString());
  EXPECT_EQ(f.screen->message(), QString());
  EXPECT_NE(f.screen->keys().key(QStringLiteral("expense")), key) << "Clear draws new keys";

  f.screen->setReasonText(QStringLiteral("Rent"));
  f.answer = false;
  f.screen->clearDraft();
  testing::settleEvents();
  ASSERT_EQ(f.questions.size(), 1);
  // The fixture logs a question as its title and text, with the last word added for a destructive
  // one.
  EXPECT_EQ(f.questions.first(),
            kClearDraftTitle + QStringLiteral(" | ") + kClearDraftText + QStringLiteral(" | destructive"));
  EXPECT_EQ(f.screen->reasonText(), QStringLiteral("Rent"));

  f.answer = true;
  f.screen->clearDraft();
  testing::settleEvents();
  EXPECT_EQ(f.screen->reasonText(), QString());
  EXPECT_EQ(cleared, 2);
}

TEST(OperationsController, TheDraftGuardFollowsTypedTextAndSaving) {
  OperationsFixture f(LedgerWorkspace::returns);
  MedicineDraftGuard& guard = f.scope->medicineDraftGuardProvider();
  EXPECT_FALSE(guard.hasChanges());
  f.screen->setDateText(QStringLiteral("2026-11-10"));
  EXPECT_FALSE(guard.hasChanges()) << "the date alone is no draft";
  f.screen->setAmountText(QStringLiteral("1"));
  EXPECT_TRUE(guard.hasChanges());
  f.screen->submit(contacted(QStringLiteral("k")), true);
  EXPECT_TRUE(guard.isBusy());
  // The save succeeds and clears the amount, so the guard has neither a running save nor typed
  // text left.
  f.settle();
  EXPECT_FALSE(guard.isBusy());
  EXPECT_FALSE(guard.hasChanges());
  // The guard is reached through the scope and is still asked after the screen is gone, when it
  // must report no draft.
  f.screen.reset();
  EXPECT_FALSE(guard.hasChanges());
}

}  // namespace operations_controller_test
}  // namespace carvelo
