/*
 * Asks for the reason of an expense reversal and hands it back through a future. The dialog just
 * collects the text; askReversalReason() opens it and turns the way it closes into the result.
 * Nothing is reversed here: that is left to whoever receives the reason.
 */
#include "features/ledger/reverse_expense_dialog.h"

#include "features/ledger/expense_form.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace carvelo {

ReverseExpenseDialog::ReverseExpenseDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("reverse-expense"));
  setWindowTitle(QStringLiteral("Reverse expense"));
  auto* title = new QLabel(windowTitle());
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* text =
      paragraphLabel(QStringLiteral("The original expense stays on record and a reversal is added. Add a new "
                                    "expense if you need a replacement."));
  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("reverse-expense-reason"));
  reason_->setMaxLength(kCorrectionReasonLimit);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("reverse-expense-cancel"));
  setButtonKind(cancel, ButtonKind::text);
  auto* reverse = new QPushButton(QStringLiteral("Reverse"));
  reverse->setObjectName(QStringLiteral("reverse-expense-confirm"));
  setButtonKind(reverse, ButtonKind::filled);
  applyButtonStyle(reverse, carveloDestructiveButtonStyle());
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the reason
  // field would then click one. With both turned off, the reversal has to be confirmed on the
  // button itself.
  cancel->setAutoDefault(false);
  reverse->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(reverse, &QPushButton::clicked, this, &QDialog::accept);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel);
  actions->addWidget(reverse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(captionedField(QStringLiteral("Correction reason *"), reason_));
  layout->addLayout(actions);
  // Focus given to the dialog as a whole lands in the reason field.
  setFocusProxy(reason_);
}

QFuture<std::optional<QString>> askReversalReason(QWidget* context) {
  auto* dialog = new ReverseExpenseDialog(context ? context->window() : nullptr);
  // The dialog deletes itself after closing, so its text has to be read while `finished` is being
  // handled.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const auto outcome = dialogOutcome<std::optional<QString>>(dialog, std::nullopt);
  // Connected before the dialog is shown, so no close is missed. Accepting with an empty field
  // still gives a reason, the empty string, which differs from the nullopt of a cancel; a caller
  // that needs text must check for both.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, settle = outcome.settle](int result) {
    settle(result == QDialog::Accepted ? std::optional<QString>(dialog->reasonField()->text()) : std::nullopt);
  });
  presentFormDialog(dialog, context, 480);
  dialog->reasonField()->setFocus();
  return outcome.future;
}

}  // namespace carvelo
