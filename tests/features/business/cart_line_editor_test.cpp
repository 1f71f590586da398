/*
 * Tests the check of a cart line on plain texts first, then the editor that applies it.
 * editCartLine puts a CartLineEditor under the given window and returns a future. That future
 * finishes with the amounts after a valid save, and with nothing after a cancel or when the window
 * is destroyed. After a save or cancel the tests let the event loop run before they read it.
 */
#include "features/business/cart_line_editor.h"

#include "ui/design_system/field_message.h"
#include "ui/shell/shell_test_support.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include <gtest/gtest.h>

namespace carvelo {
namespace cart_line_editor_test {

TEST(CartLineCheck, QuantitiesRatesAndTheSellableLimit) {
  struct Case {
    QString quantity;
    QString rate;
    std::optional<std::int64_t> max;
    QString quantityError;
    QString rateError;
  };
  const QString q = kCartQuantityError;
  const QString r = kCartRateError;
  // An empty limit means that stock is not checked, and an empty error means that the field
  // passes. A limit of 0 refuses even the smallest quantity, 1. Only a limit of exactly 1 takes
  // the singular wording.
  const QList<Case> cases{
      {"0", "1", {}, q, {}},
      {"-1", "1", {}, q, {}},
      {"1.5", "1", {}, q, {}},
      {"1e3", "1", {}, q, {}},
      {"", "1", {}, q, {}},
      {"1000001", "1", {}, q, {}},
      {" 12 ", "12.5", {}, {}, {}},
      {"5", "1", 5, {}, {}},
      {"6", "1", 5, QStringLiteral("Only 5 sellable units are available."), {}},
      {"1", "1", 0, QStringLiteral("Only 0 sellable units are available."), {}},
      {"2", "1", 1, QStringLiteral("Only 1 sellable unit is available."), {}},
      {"1", "12.345", {}, {}, r},
      {"1", "-1", {}, {}, r},
      {"1", "1,000", {}, {}, r},
      {"1", ".5", {}, {}, r},
      {"1", "1000000.01", {}, {}, r},
      {"1", " 12", {}, {}, r},
      {"0", "12 ", {}, q, r},
  };
  for (const Case& c : cases) {
    const CartLineCheck check = checkCartLine(c.quantity, c.rate, c.max);
    SCOPED_TRACE(c.quantity.toStdString() + " / " + c.rate.toStdString());
    EXPECT_EQ(check.quantityError, c.quantityError);
    EXPECT_EQ(check.rateError, c.rateError);
    // Amounts exist only if both fields pass, so a caller cannot pick up a half-valid line.
    EXPECT_EQ(check.amounts.has_value(), c.quantityError.isEmpty() && c.rateError.isEmpty());
  }
  EXPECT_EQ(checkCartLine(QStringLiteral(" 12 "), QStringLiteral("12.5"), {}).amounts, (CartAmounts{12, 1250}));
  EXPECT_EQ(checkCartLine(QStringLiteral("1"), QStringLiteral("1000000.00"), {}).amounts, (CartAmounts{1, 100000000}));
}

TEST(CartLineEditor, MessagesStayUntilTheNextSaveAndAValidSaveReturnsTheAmounts) {
  testing::ensureShellApplication();
  QWidget window;
  auto future =
      editCartLine(&window, 2, QStringLiteral("3 sellable units currently available; expired stock is excluded."),
                   QStringLiteral("Paracetamol 500 mg"), 1250, 3);
  auto* editor = window.findChild<CartLineEditor*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->quantityField()->text(), QStringLiteral("2"));
  EXPECT_EQ(editor->rateField()->text(), QStringLiteral("12.50"));

  // 4 is above the limit of 3 and x is no amount. With both fields wrong, a single save has to
  // report both.
  editor->quantityField()->setText(QStringLiteral("4"));
  editor->rateField()->setText(QStringLiteral("x"));
  EXPECT_TRUE(editor->quantityMessage()->isHidden()) << "nothing while typing";
  editor->findChild<QPushButton*>(QStringLiteral("cart-line-update"))->click();
  EXPECT_EQ(editor->quantityMessage()->text(), QStringLiteral("Only 3 sellable units are available."));
  EXPECT_EQ(editor->rateMessage()->text(), kCartRateError);
  editor->quantityField()->setText(QStringLiteral("3"));
  EXPECT_FALSE(editor->quantityMessage()->isHidden()) << "until the next save attempt";
  // Now both fields are valid: 3 is the limit itself and 11 becomes 1100 minor units.
  editor->rateField()->setText(QStringLiteral("11"));
  emit editor->rateField()->returnPressed();  // Enter in the rate saves
  testing::shellSettle();
  ASSERT_TRUE(future.isFinished());
  EXPECT_EQ(future.result(), (CartAmounts{3, 1100}));
}

TEST(CartLineEditor, AFixedRateIsKeptAndCancelGivesNothing) {
  testing::ensureShellApplication();
  QWidget window;
  // The last argument locks the rate. The 900 passed in has to come back unchanged beside the new
  // quantity.
  auto kept = editCartLine(&window, 5, QString(), QStringLiteral("Amoxicillin · AMX-01"), 900, std::nullopt, false);
  auto* editor = window.findChild<CartLineEditor*>();
  EXPECT_FALSE(editor->rateField()->isEnabled());
  editor->quantityField()->setText(QStringLiteral("7"));
  editor->save();
  testing::shellSettle();
  EXPECT_EQ(kept.result(), (CartAmounts{7, 900}));

  auto cancelled = editCartLine(&window, 5, QString(), QStringLiteral("Amoxicillin"), 900);
  // The lookup takes the first editor found under the window, so it relies on the saved editor
  // above being gone once the events have run.
  window.findChild<CartLineEditor*>()->findChild<QPushButton*>(QStringLiteral("cart-line-cancel"))->click();
  testing::shellSettle();
  ASSERT_TRUE(cancelled.isFinished());
  EXPECT_EQ(cancelled.result(), std::nullopt);
}

TEST(CartLineEditor, AnEditorTakenDownWithItsWindowGivesNothing) {
  testing::ensureShellApplication();
  auto window = std::make_unique<QWidget>();
  auto future = editCartLine(window.get(), 5, QString(), QStringLiteral("Amoxicillin"), 900);
  ASSERT_NE(window->findChild<CartLineEditor*>(), nullptr);
  // Destroying the window destroys the editor as its child. No events run between this and the
  // check, so the future has to be finished by the destruction itself.
  window.reset();
  ASSERT_TRUE(future.isFinished()) << "a caller awaiting the editor would wait for ever";
  EXPECT_EQ(future.result(), std::nullopt);
}

}  // namespace cart_line_editor_test
}  // namespace carvelo
