/*
 * Edits the quantity and unit rate of one cart line and hands back new amounts without changing
 * the cart. checkCartLine() turns the two texts into either messages or amounts; save() runs it,
 * shows the messages and closes the form only when amounts came out. editCartLine() opens the form
 * without blocking and returns a future, which is settled from the form's finished signal or, if
 * the form is destroyed first, with nothing.
 */
#include "features/business/cart_line_editor.h"

#include "core/formatting/counts.h"
#include "core/formatting/money_input.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace carvelo {

// Checks both fields even when the first one fails, so that one attempt can report two errors.
// Without a maximum, only the parser's own limits apply to the quantity.
CartLineCheck checkCartLine(const QString& quantityText, const QString& rateText,
                            std::optional<std::int64_t> maxQuantity) {
  CartLineCheck check;
  const std::optional<std::int64_t> quantity = parseBusinessQuantity(quantityText);
  if (!quantity) {
    // An unreadable quantity gets this message alone; the stock limit is compared only for a
    // number that parsed. With a maximum of 5, "5" passes and "6" is refused.
    check.quantityError = kCartQuantityError;
  } else if (maxQuantity && *quantity > *maxQuantity) {
    check.quantityError =
        QStringLiteral("Only %1 available.")
            .arg(countText(*maxQuantity, QStringLiteral("sellable unit is"), QStringLiteral("sellable units are")));
  }
  const std::optional<std::int64_t> rate = parseBusinessMoney(rateText);
  if (!rate) check.rateError = kCartRateError;
  // Both optionals hold a value here, since a missing one has already set its message. The amounts
  // are therefore present exactly when both messages are empty.
  if (check.quantityError.isEmpty() && check.rateError.isEmpty()) check.amounts = CartAmounts{*quantity, *rate};
  return check;
}

CartLineEditor::CartLineEditor(QWidget* parent, std::int64_t quantity, const QString& detail, const QString& title,
                               std::int64_t unitPriceMinor, std::optional<std::int64_t> maxQuantity, bool rateEditable)
    : QDialog(parent), maxQuantity_(maxQuantity) {
  setObjectName(QStringLiteral("cart-line-editor"));
  setWindowTitle(title);
  setModal(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);
  auto* heading = new QLabel(title);
  heading->setWordWrap(true);
  applyTextStyle(heading, textStyle(TextRole::titleLarge));
  column->addWidget(heading);
  auto* detailLabel = new QLabel(detail);
  detailLabel->setWordWrap(true);
  column->addWidget(detailLabel);

  quantity_ = new QLineEdit(QString::number(quantity));
  quantity_->setObjectName(QStringLiteral("cart-line-quantity"));
  quantity_->setAccessibleName(QStringLiteral("Quantity *"));
  quantityMessage_ = new FieldMessage(quantity_);
  rate_ = new QLineEdit(businessMoneyInput(unitPriceMinor));
  rate_->setObjectName(QStringLiteral("cart-line-rate"));
  rate_->setAccessibleName(QStringLiteral("Rate (NPR) *"));
  // A locked rate is still parsed on save, so the price passed in must be one that
  // parseBusinessMoney() accepts.
  rate_->setReadOnly(!rateEditable);
  rate_->setEnabled(rateEditable);
  rateMessage_ = new FieldMessage(rate_);
  for (auto [label, field, message] : {std::tuple{QStringLiteral("Quantity *"), quantity_, quantityMessage_},
                                       std::tuple{QStringLiteral("Rate (NPR) *"), rate_, rateMessage_}}) {
    auto* caption = new QLabel(label);
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    column->addWidget(message);
  }
  if (!rateEditable) {
    auto* preserved = new QLabel(kPreservedRateText);
    preserved->setObjectName(QStringLiteral("cart-line-rate-preserved"));
    applyTextStyle(preserved, textStyle(TextRole::bodySmall));
    column->addWidget(preserved);
  }
  // Return in the quantity moves on; in the rate it saves.
  connect(quantity_, &QLineEdit::returnPressed, this, [this] {
    // A disabled field cannot take the focus, so with a locked rate Return in the quantity saves
    // at once.
    if (rate_->isEnabled()) {
      // With the tab reason the line edit selects its whole text, so typing replaces the old rate.
      rate_->setFocus(Qt::TabFocusReason);
    } else {
      save();
    }
  });
  connect(rate_, &QLineEdit::returnPressed, this, &CartLineEditor::save);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cart-line-cancel"));
  setButtonKind(cancel, ButtonKind::text);
  // Buttons in a dialog are auto-default unless told otherwise, and Return in a field would then
  // also click one of them. Both buttons turn this off, which leaves Return to the two handlers
  // above.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* update = new QPushButton(kUpdateText);
  update->setObjectName(QStringLiteral("cart-line-update"));
  setButtonKind(update, ButtonKind::filled);
  update->setAutoDefault(false);
  connect(update, &QPushButton::clicked, this, &CartLineEditor::save);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel);
  actions->addWidget(update);
  column->addSpacing(8);
  column->addLayout(actions);

  quantity_->setFocus(Qt::OtherFocusReason);
}

// Return and the update button both end up here. A failed check leaves the form open with the
// typed texts untouched.
void CartLineEditor::save() {
  const CartLineCheck check = checkCartLine(quantity_->text(), rate_->text(), maxQuantity_);
  // Both messages are set on every attempt, so an empty text replaces the earlier error of a
  // corrected field.
  quantityMessage_->setMessage(check.quantityError);
  rateMessage_->setMessage(check.rateError);
  if (!check.amounts) return;
  // Must be stored before accept(), which emits finished: the handler in editCartLine() reads
  // result() at that moment.
  result_ = check.amounts;
  accept();
}

QFuture<std::optional<CartAmounts>> editCartLine(QWidget* context, std::int64_t quantity, const QString& detail,
                                                 const QString& title, std::int64_t unitPriceMinor,
                                                 std::optional<std::int64_t> maxQuantity, bool rateEditable) {
  QWidget* window = context ? context->window() : nullptr;
  auto* editor = new CartLineEditor(window, quantity, detail, title, unitPriceMinor, maxQuantity, rateEditable);
  // The editor deletes itself once closed, so callers get only the future and never a pointer to
  // the form.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  // An editor taken down with its window changed nothing.
  const auto outcome = dialogOutcome<std::optional<CartAmounts>>(editor, std::nullopt);
  // The dialog code is ignored: save() stores a result only when it accepts, so a cancelled form
  // still holds nothing.
  QObject::connect(editor, &QDialog::finished, editor,
                   [editor, settle = outcome.settle](int) { settle(editor->result()); });
  presentFormDialog(editor, context, 480);
  return outcome.future;
}

// Detail and title are neighbouring strings, so swapping them here would still compile.
QFuture<std::optional<CartAmounts>> editCartLine(QWidget* context, const CartLineRequest& request) {
  return editCartLine(context, request.quantity, request.detail, request.title, request.unitPriceMinor,
                      request.maxQuantity, request.rateEditable);
}

}  // namespace carvelo
