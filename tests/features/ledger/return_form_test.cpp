/*
 * Checks the return form from choosing a line to the recorded return: what remains returnable,
 * which entries are refused, what the confirmation says and when the operation key changes. The
 * form holds the kind, line and restock choice, while the quantity and reason live in the screen's
 * draft, so the tests set values on both. A review first checks the entry, then asks the question,
 * and sends a command to the recording repository if the answer is yes. A recorded return changes
 * the snapshot, and with it the remaining quantity and the history.
 */
#include "features/ledger/return_form.h"

#include "features/ledger/operations_test_support.h"
#include "ui/design_system/paged_rows_model.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace carvelo {
namespace return_form_test {

using testing::OperationsFixture;

// The form is built on the screen of the base fixture, which is constructed first and destroyed
// last.
struct ReturnFixture : OperationsFixture {
  ReturnFixture() : OperationsFixture(LedgerWorkspace::returns), form(*screen) {}

  // The kind must already be set when this runs, because choosing a kind drops the chosen line.
  void fill(const QString& lineId, const QString& quantity, const QString& reason = QStringLiteral("Damaged box")) {
    form.chooseLine(lineId);
    screen->setAmountText(quantity);
    screen->setReasonText(reason);
  }
  // The review asks its question asynchronously, so a test sees the message, command or new
  // snapshot after settling.
  void reviewAndSettle() {
    form.review();
    settle();
  }

  ReturnForm form;
};

TEST(ReturnForm, RemainingFollowsTheLineAndTheRecordedReturns) {
  ReturnFixture f;
  // With no line chosen there is nothing to count, so the text is empty and not zero units.
  EXPECT_EQ(f.form.remainingText(), QString());
  EXPECT_FALSE(f.form.canFillRemaining());
  f.form.chooseLine(QStringLiteral("sl1"));
  EXPECT_EQ(f.form.remainingText(), QStringLiteral("36 units remain returnable against this line."));
  // Filling writes into the screen's draft, the same text a user would type.
  f.form.fillRemaining();
  EXPECT_EQ(f.screen->amountText(), QStringLiteral("36"));

  f.fill(QStringLiteral("sl1"), QStringLiteral("4"));
  f.reviewAndSettle();
  // The form follows the new snapshot without the line being chosen again: 36 - 4 = 32, then 32 -
  // 31 = 1, then 1 - 1 = 0.
  EXPECT_EQ(f.form.remainingText(), QStringLiteral("32 units remain returnable against this line."));
  f.fill(QStringLiteral("sl1"), QStringLiteral("31"));
  f.reviewAndSettle();
  // One unit takes the singular wording, while zero below takes the plural.
  EXPECT_EQ(f.form.remainingText(), QStringLiteral("1 unit remains returnable against this line."));
  f.fill(QStringLiteral("sl1"), QStringLiteral("1"));
  f.reviewAndSettle();
  EXPECT_EQ(f.form.remainingText(), QStringLiteral("0 units remain returnable against this line."));
  EXPECT_FALSE(f.form.canFillRemaining());
}

TEST(ReturnForm, RefusedEntriesAskNothingAndSendNothing) {
  const QString entry = kReturnEntryText;
  // Quantities that are not positive whole numbers, and a missing line, share one message. 37 is
  // one more than the 36 that remain. The form starts on customer returns, so the supplier line
  // pl1 is not in its catalogue, nor is the pending line, and both count as 0 remaining.
  const struct {
    QString line, quantity, message;
  } cases[] = {
      {QStringLiteral("sl1"), QStringLiteral("0"), entry},
      {QStringLiteral("sl1"), QStringLiteral("-2"), entry},
      {QStringLiteral("sl1"), QStringLiteral("1.5"), entry},
      {QStringLiteral("sl1"), QString(), entry},
      {QString(), QStringLiteral("3"), entry},
      {QStringLiteral("sl1"), QStringLiteral("37"), QStringLiteral("Only 36 units remain returnable.")},
      {QStringLiteral("pl1"), QStringLiteral("1"), QStringLiteral("Only 0 units remain returnable.")},
      {QStringLiteral("sl-pending"), QStringLiteral("1"), QStringLiteral("Only 0 units remain returnable.")},
  };
  for (const auto& row : cases) {
    // A new fixture for each row keeps messages, questions and commands of an earlier row out of
    // the checks.
    ReturnFixture f;
    if (!row.line.isEmpty()) f.form.chooseLine(row.line);
    f.screen->setAmountText(row.quantity);
    f.form.review();
    // A question would open later, from the event loop, so the loop has to run before its absence
    // means anything.
    testing::settleEvents();
    EXPECT_EQ(f.screen->message(), row.message) << row.line.toStdString() << " " << row.quantity.toStdString();
    EXPECT_TRUE(f.questions.isEmpty());
    EXPECT_TRUE(f.repository->commands.isEmpty());
  }
}

TEST(ReturnForm, TheConfirmationNamesValueCreditCashAndStock) {
  // Credit and cash add up to the value of the return: 3 units at 50.00 are all credit on sl4, 4
  // units at 50.00 are all cash on sl1, and 2 units at 42.00 are all credit on pl1. The spaces
  // around 3 show that the quantity is trimmed. The supplier wording speaks of stock going down
  // even with restock set.
  const struct {
    PartyKind kind;
    QString line, quantity;
    bool restock;
    QString body;
  } cases[] = {
      {PartyKind::customer, QStringLiteral("sl4"), QStringLiteral(" 3 "), true,
       QStringLiteral("Return 3 units for NPR 150.00. Balance credit: NPR 150.00. Cash refund to customer: NPR 0.00. "
                      "Eligible stock returns to the original batch.")},
      {PartyKind::customer, QStringLiteral("sl1"), QStringLiteral("4"), false,
       QStringLiteral("Return 4 units for NPR 200.00. Balance credit: NPR 0.00. Cash refund to customer: NPR 200.00. "
                      "Goods are disposed; sellable stock will not increase.")},
      {PartyKind::supplier, QStringLiteral("pl1"), QStringLiteral("2"), true,
       QStringLiteral("Return 2 units for NPR 84.00. Balance credit: NPR 84.00. Cash refund received: NPR 0.00. "
                      "Physical stock will decrease.")},
  };
  for (const auto& row : cases) {
    ReturnFixture f;
    // Set before the review, so the question is recorded but answered with no.
    f.answer = false;
    // The kind comes before the line, which it would otherwise drop.
    f.form.chooseKind(row.kind);
    f.form.setRestock(row.restock);
    f.fill(row.line, row.quantity);
    f.form.review();
    testing::settleEvents();
    ASSERT_EQ(f.questions.size(), 1) << row.line.toStdString();
    EXPECT_EQ(f.questions.first(), QStringLiteral("Confirm return? | ") + row.body);
    EXPECT_TRUE(f.repository->commands.isEmpty()) << "cancelled: nothing is sent";
  }
}

TEST(ReturnForm, ARecordedReturnClearsTheTextAndTheNextIdenticalOneIsANewReturn) {
  ReturnFixture f;
  f.form.setRestock(false);
  f.fill(QStringLiteral("sl4"), QStringLiteral("2"), QStringLiteral("  Crushed strip "));
  // Read before sending, because a recorded return replaces the key.
  const QString key = f.form.operationKey();
  // The anchors match the whole key: the prefix, then 36 hex digits and hyphens, the length of a
  // UUID in text form.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Areturn-[0-9a-f-]{36}\\z")).match(key).hasMatch())
      << key.toStdString();
  f.reviewAndSettle();

  ASSERT_EQ(f.repository->commands.size(), 1);
  // The reason is sent with its spaces as typed; the form does not trim it.
  EXPECT_EQ(f.sent<ProcessReturn>(0), (ProcessReturn{key, QStringLiteral("sl4"), QStringLiteral("  Crushed strip "),
                                                     PartyKind::customer, 2, false}));
  EXPECT_EQ(f.screen->message(), kSavedText);
  EXPECT_EQ(f.screen->amountText(), QString());
  EXPECT_EQ(f.screen->reasonText(), QString());
  // The line and the restock choice outlive the save, unlike the two texts.
  EXPECT_EQ(f.form.selectedLine(), QStringLiteral("sl4"));
  EXPECT_FALSE(f.form.restock());

  f.fill(QStringLiteral("sl4"), QStringLiteral("2"), QStringLiteral("  Crushed strip "));
  f.reviewAndSettle();
  ASSERT_EQ(f.repository->commands.size(), 2);
  // With the old key the repository could take this for a repeat of the first return; the new key
  // makes it count as a second one.
  EXPECT_NE(f.sent<ProcessReturn>(1).key, key) << "not a replay of the first";
  EXPECT_EQ(f.screen->snapshot()->ledger().returns().size(), 2);
  // Both returns have quantity 2, so this holds whichever of them comes first.
  EXPECT_EQ(f.form.history()->index(0, 2).data().toString(), QStringLiteral("2"));
  EXPECT_EQ(f.form.history()->index(0, 5).data().toString(), QStringLiteral("Not restocked / disposed"));
}

TEST(ReturnForm, ARefusedReturnKeepsTheTextAndItsKeyForTheRetry) {
  ReturnFixture f;
  // The reason is nothing but spaces, which is refused although the quantity is valid.
  f.fill(QStringLiteral("sl4"), QStringLiteral("2"), QStringLiteral("   "));
  const QString key = f.form.operationKey();
  f.reviewAndSettle();
  EXPECT_EQ(f.screen->message(), QStringLiteral("Enter a positive return quantity and an audit reason."));
  EXPECT_EQ(f.screen->amountText(), QStringLiteral("2"));
  // An unchanged key lets the retry count as the same operation.
  EXPECT_EQ(f.form.operationKey(), key);
}

TEST(ReturnForm, KindAndLineChangesDropTheLineAndDrawNewKeys) {
  ReturnFixture f;
  EXPECT_EQ(f.form.lineChoices()->rowCount(), 8);
  f.form.chooseLine(QStringLiteral("sl1"));
  QString key = f.form.operationKey();
  f.form.chooseLine(QStringLiteral("sl2"));
  EXPECT_NE(f.form.operationKey(), key);
  key = f.form.operationKey();

  f.form.chooseKind(PartyKind::customer);
  EXPECT_EQ(f.form.selectedLine(), std::nullopt) << "choosing the chosen chip also drops the line";
  EXPECT_EQ(f.form.remainingText(), QString());
  EXPECT_NE(f.form.operationKey(), key);

  f.form.chooseKind(PartyKind::supplier);
  EXPECT_EQ(f.form.lineChoices()->rowCount(), 6);
  // The search ignores letter case and matches the start of PUR-261110-02.
  f.form.setLineSearch(QStringLiteral("pur-261110"));
  EXPECT_EQ(f.form.lineChoices()->rowCount(), 3) << "pl4, pl5 and pl4-extra";
  f.form.chooseLine(QStringLiteral("pl5"));
  EXPECT_EQ(f.form.selectedLineText(),
            QStringLiteral("PUR-261110-02 \u00b7 Oral rehydration salts \u00b7 30 originally"));

  f.screen->setAmountText(QStringLiteral("1"));
  // The draft belongs to the screen, yet clearing it must also reach the line held by the form.
  f.screen->clearDraft();
  testing::settleEvents();
  EXPECT_EQ(f.form.selectedLine(), std::nullopt) << "Clear drops the line";
  EXPECT_EQ(f.form.kind(), PartyKind::supplier) << "and keeps the kind";
}

}  // namespace return_form_test
}  // namespace carvelo
