/*
 * Drives the expense form from typed text to the command that reaches the repository, and on to
 * the message and the history. The form works on the screen of the shared fixture: amount, date
 * and description are set on that screen, while category, keys, recording and reversal are reached
 * through the form. Confirmation questions are logged by the fixture, and the request for a
 * correction reason is answered by a callback, so no dialog is needed.
 */
#include "features/ledger/expense_form.h"

#include "features/ledger/operations_test_support.h"
#include "ui/design_system/paged_rows_model.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace expense_form_test {

using testing::OperationsFixture;

const QString kAmountText = QStringLiteral("Enter a nonnegative amount with at most two decimal places.");

struct ExpenseFixture : OperationsFixture {
  ExpenseFixture() : OperationsFixture(LedgerWorkspace::expenses), form(*screen) {
    // The future is finished before it is returned, and reason is read at the time of asking, so a
    // test can change the answer between two reversals.
    form.setAskReason([this] {
      ++reasonsAsked;
      QPromise<std::optional<QString>> promise;
      promise.start();
      promise.addResult(reason);
      promise.finish();
      return promise.future();
    });
  }

  void type(const QString& amount, const QString& date, const QString& description = QStringLiteral("Electricity")) {
    screen->setAmountText(amount);
    screen->setDateText(date);
    screen->setReasonText(description);
  }
  QString cell(int row, int column) const { return form.history()->index(row, column).data().toString(); }

  ExpenseForm form;
  // No value stands for a cancelled question; an empty string is an answer and goes on to the
  // repository.
  std::optional<QString> reason;
  int reasonsAsked = 0;
};

// The text is refused as typed, before the confirmation: three decimals, a thousands comma, a
// leading or trailing space, a day that does not exist and a date without zero padding. The large
// amount is 9000000000000001 minor units, one above the limit.
TEST(ExpenseForm, RefusedAmountsAndDatesAskNothing) {
  const struct {
    QString amount, date, message;
  } cases[] = {
      {QStringLiteral("12.345"), QStringLiteral("2026-11-01"), kAmountText},
      {QStringLiteral("1,000"), QStringLiteral("2026-11-01"), kAmountText},
      {QStringLiteral(" 12"), QStringLiteral("2026-11-01"), kAmountText},
      {QStringLiteral("90000000000000.01"), QStringLiteral("2026-11-01"),
       QStringLiteral("Amount must not exceed 9000000000000000 minor units.")},
      {QStringLiteral("12.5"), QStringLiteral("2025-02-30"), kExpenseDateText},
      {QStringLiteral("12.5"), QStringLiteral("2025-2-3"), kExpenseDateText},
      {QStringLiteral("12.5"), QStringLiteral("2025-02-03 "), kExpenseDateText},
  };
  for (const auto& row : cases) {
    ExpenseFixture f;
    f.type(row.amount, row.date);
    f.form.record();
    testing::settleEvents();
    EXPECT_EQ(f.screen->message(), row.message) << row.amount.toStdString() << " " << row.date.toStdString();
    EXPECT_TRUE(f.questions.isEmpty());
  }
}

TEST(ExpenseForm, ARecordedExpenseKeepsDateAndCategoryAndLeadsTheHistory) {
  ExpenseFixture f;
  EXPECT_EQ(f.screen->dateText(), QStringLiteral("2026-11-10")) << "the business day fills an empty date";
  EXPECT_EQ(f.form.category(), QStringLiteral("Rent"));
  EXPECT_EQ(f.cell(0, 1), QStringLiteral("Legacy operating expense"));
  EXPECT_EQ(f.cell(0, 2), QStringLiteral("NPR 35.00")) << "the newest position first";

  f.form.setCategory(QStringLiteral("Utilities"));
  f.type(QStringLiteral("12.5"), QStringLiteral("2026-11-01"));
  // Read before recording, because a saved expense draws a new key for the next one.
  const QString key = f.form.operationKey();
  f.form.record();
  f.settle();
  ASSERT_EQ(f.questions.size(), 1);
  EXPECT_EQ(f.questions.first(), QStringLiteral("Confirm expense? | Record NPR 12.50 as an operating expense?"));
  ASSERT_EQ(f.repository->commands.size(), 1);
  // The typed 12.5 becomes 1250 minor units, and the typed day is sent as a UTC date.
  EXPECT_EQ(f.sent<RecordOperatingExpense>(0),
            (RecordOperatingExpense{key, QStringLiteral("Utilities"), QStringLiteral("Electricity"), 1250,
                                    DateTime::utc(2026, 11, 1)}));
  EXPECT_EQ(f.screen->message(), kSavedText);
  // Amount and description are emptied, while date and category stay as they were.
  EXPECT_EQ(f.screen->amountText(), QString());
  EXPECT_EQ(f.screen->reasonText(), QString());
  EXPECT_EQ(f.screen->dateText(), QStringLiteral("2026-11-01"));
  EXPECT_EQ(f.form.category(), QStringLiteral("Utilities"));
  EXPECT_EQ(f.cell(0, 0), QStringLiteral("2026-11-01"));
  EXPECT_EQ(f.cell(0, 1), QStringLiteral("Utilities \u00b7 Electricity"));
  EXPECT_NE(f.form.operationKey(), key);
}

// These inputs get past the form's own text checks: 0 is not negative, and 2026-11-11 is well
// formed though one day after the business day. The refusal comes later and leaves the typed text
// for another try.
TEST(ExpenseForm, TheEnginesRefusalsKeepTheInput) {
  const struct {
    QString amount, date, description, message;
  } cases[] = {
      {QStringLiteral("12"), QStringLiteral("2026-11-10"), QStringLiteral("  "),
       QStringLiteral("Enter a category, description and positive amount within NPR 1,000,000.")},
      {QStringLiteral("0"), QStringLiteral("2026-11-10"), QStringLiteral("Tea"),
       QStringLiteral("Enter a category, description and positive amount within NPR 1,000,000.")},
      {QStringLiteral("12"), QStringLiteral("2026-11-11"), QStringLiteral("Tea"),
       QStringLiteral("Expense date cannot be in the future or before 1900.")},
  };
  for (const auto& row : cases) {
    ExpenseFixture f;
    f.type(row.amount, row.date, row.description);
    f.form.record();
    f.settle();
    EXPECT_EQ(f.screen->message(), row.message);
    EXPECT_EQ(f.screen->amountText(), row.amount);
    EXPECT_EQ(f.screen->reasonText(), row.description);
  }
}

// One expense is reversed in three tries: cancelled, with an empty reason, and with a proper one.
TEST(ExpenseForm, AReversalStandsInTheHistoryInsteadOfItsButton) {
  ExpenseFixture f;
  f.form.reverse(4);
  testing::settleEvents();
  EXPECT_EQ(f.reasonsAsked, 1);
  EXPECT_TRUE(f.repository->commands.isEmpty()) << "cancelled: nothing is sent";

  f.reason = QString();
  f.form.reverse(4);
  f.settle();
  EXPECT_EQ(f.screen->message(), QStringLiteral("Choose an expense and supply a correction reason."));

  f.reason = QStringLiteral("Entered twice");
  const QString key = f.form.reversalKey(4);
  EXPECT_TRUE(key.startsWith(QStringLiteral("reverse-4-")));
  f.form.reverse(4);
  f.settle();
  // The cancelled try sent nothing and the empty reason was sent and refused, so the good reversal
  // is the second command, at index 1.
  ASSERT_EQ(f.repository->commands.size(), 2);
  EXPECT_EQ(f.sent<ReverseOperatingExpense>(1), (ReverseOperatingExpense{key, 4, QStringLiteral("Entered twice")}))
      << "the retry after a refusal keeps its key";
  EXPECT_EQ(f.form.reversal(4), QStringLiteral("Entered twice"));
  EXPECT_EQ(f.form.reversal(3), std::nullopt);
  EXPECT_EQ(f.cell(0, 3), QStringLiteral("Reversed \u00b7 Entered twice"));
  EXPECT_EQ(f.cell(1, 3), QString());
  EXPECT_EQ(f.screen->message(), kSavedText);
}

}  // namespace expense_form_test
}  // namespace carvelo
