/*
 * Builds the payment form and ties it to a PaymentController, which makes the decisions. User
 * input goes to the controller through signals, and each changed() comes back to refresh(), which
 * rewrites the form from the controller's state. The dialog closes when the controller emits
 * finished(). The two show functions at the end create the controller and the dialog and return a
 * future that carries the recorded text or nothing.
 */
#include "features/ledger/payment_dialog.h"

#include "features/ledger/payment_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace carvelo {

PaymentDialog::PaymentDialog(PaymentController* controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  // The show functions create the controller without a parent; from here on it is deleted with the
  // dialog.
  controller_->setParent(this);
  setObjectName(QStringLiteral("payment-dialog"));
  setWindowTitle(controller_->title());

  auto* title = new QLabel(controller_->title());
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* heading = new QLabel(controller_->heading());
  heading->setWordWrap(true);
  applyTextStyle(heading, textStyle(TextRole::titleMedium));
  outstanding_ = new QLabel;
  outstanding_->setObjectName(QStringLiteral("payment-outstanding"));
  auto* explanation = new QLabel(controller_->explanation());
  explanation->setWordWrap(true);

  auto* caption = new QLabel(QStringLiteral("Payment amount (NPR) *"));
  amount_ = new QLineEdit;
  amount_->setObjectName(QStringLiteral("payment-amount"));
  amount_->setAccessibleName(caption->text());
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // The buddy ties the caption to the field it labels, and the accessible name above gives screen
  // readers the same words.
  caption->setBuddy(amount_);
  amountMessage_ = new FieldMessage(amount_);
  amountMessage_->setObjectName(QStringLiteral("payment-amount-message"));
  remaining_ = new QLabel;
  remaining_->setObjectName(QStringLiteral("payment-remaining"));
  error_ = formErrorLine();
  error_->setObjectName(QStringLiteral("payment-error"));
  progress_ = savingBar();
  progress_->setObjectName(QStringLiteral("payment-progress"));

  cancel_ = new QPushButton;
  cancel_->setObjectName(QStringLiteral("payment-cancel"));
  setButtonKind(cancel_, ButtonKind::text);
  confirm_ = new QPushButton;
  confirm_->setObjectName(QStringLiteral("payment-confirm"));
  setButtonKind(confirm_, ButtonKind::filled);
  // Enter in the amount saves; a button answers it only when it has the focus.
  cancel_->setAutoDefault(false);
  confirm_->setAutoDefault(false);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel_);
  actions->addWidget(confirm_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(title);
  layout->addSpacing(8);
  layout->addWidget(heading);
  layout->addWidget(outstanding_);
  layout->addWidget(explanation);
  layout->addSpacing(8);
  layout->addWidget(caption);
  layout->addWidget(amount_);
  layout->addWidget(amountMessage_);
  layout->addWidget(remaining_);
  layout->addWidget(error_);
  layout->addWidget(progress_);
  layout->addSpacing(8);
  layout->addLayout(actions);

  // Text flows only from the field to the controller. refresh() never writes the amount back, so
  // typing causes no loop and the cursor stays where it is.
  connect(amount_, &QLineEdit::textChanged, controller_, &PaymentController::setAmount);
  // Enter goes straight to save(), which itself ignores calls while saving or closed.
  connect(amount_, &QLineEdit::returnPressed, controller_, &PaymentController::save);
  connect(confirm_, &QPushButton::clicked, controller_, &PaymentController::save);
  connect(cancel_, &QPushButton::clicked, controller_, &PaymentController::cancel);
  // The question is asked by the controller's cancel flow, which is told there is something to
  // lose only when an amount is typed and not locked.
  controller_->setConfirmDiscard(
      [this] { return askToDiscard(this, kDiscardPaymentTitle, kDiscardPaymentText, QStringLiteral("Discard")); });
  connect(controller_, &PaymentController::changed, this, &PaymentDialog::refresh);
  // Accepted stands for a recorded payment; closing without one gives Rejected.
  connect(controller_, &PaymentController::finished, this,
          [this] { done(controller_->recordedText() ? QDialog::Accepted : QDialog::Rejected); });
  setFocusProxy(amount_);
  // Fills in the outstanding line and the button texts, which are still empty at this point.
  refresh();
}

// Does not call QDialog::reject(), so the dialog stays open if the user decides to keep the draft.
// It closes later, through finished() and done().
void PaymentDialog::reject() { controller_->cancel(); }

void PaymentDialog::refresh() {
  const bool saving = controller_->isSaving();
  outstanding_->setText(controller_->outstandingText());
  // Disabled while a save runs and for good once the payment is locked or the dialog closed.
  amount_->setEnabled(controller_->amountEditable());
  amountMessage_->setMessage(controller_->amountError());
  const QString remaining = controller_->remainingText();
  remaining_->setText(remaining);
  // Hidden when empty, so that the line takes no room in the layout; the error line below works
  // the same way.
  remaining_->setVisible(!remaining.isEmpty());
  error_->setText(controller_->error());
  error_->setVisible(!controller_->error().isEmpty());
  progress_->setVisible(saving);
  cancel_->setText(controller_->cancelLabel());
  // The buttons depend only on saving: a locked payment can still be checked or closed.
  cancel_->setEnabled(!saving);
  confirm_->setText(controller_->confirmLabel());
  confirm_->setEnabled(!saving);
}

namespace {

// Shared by both kinds of payment. It expects a new controller without a parent and hands it to
// the dialog, which Qt deletes after closing; callers therefore keep only the future.
QFuture<std::optional<QString>> showPayment(QWidget* context, PaymentController* controller) {
  // Without a context the dialog opens with no parent window.
  auto* dialog = new PaymentDialog(controller, context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // A dialog taken down with its window recorded nothing more.
  const auto outcome = dialogOutcome<std::optional<QString>>(dialog, std::nullopt);
  // The dialog's constructor connected its own finished() handler first, so done() has already run
  // here. Qt deletes a closed dialog later, from the event loop, so the controller can still be
  // read.
  QObject::connect(controller, &PaymentController::finished, dialog,
                   [settle = outcome.settle, controller] { settle(controller->recordedText()); });
  presentFormDialog(dialog, context, 480);
  // Puts the cursor in the amount, so that the user can type at once.
  dialog->amountField()->setFocus();
  return outcome.future;
}

}  // namespace

QFuture<std::optional<QString>> showPartyPayment(QWidget* context, AppScope& scope, SnapshotPtr snapshot, Party party) {
  // The type of the last argument picks the controller's constructor: a Party here, a Purchase in
  // the function below.
  return showPayment(context, new PaymentController(scope, std::move(snapshot), std::move(party)));
}

QFuture<std::optional<QString>> showUnlinkedPurchasePayment(QWidget* context, AppScope& scope, SnapshotPtr snapshot,
                                                            Purchase purchase) {
  return showPayment(context, new PaymentController(scope, std::move(snapshot), std::move(purchase)));
}

}  // namespace carvelo
