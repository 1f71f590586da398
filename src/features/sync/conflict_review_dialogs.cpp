/*
 * Builds the two dialogs of a conflict review and turns the way each one ends into a future.
 * showConflictEvidence answers true when the user goes on to a correction review; askReviewReason
 * answers with the typed reason, or with none on cancel. Neither function waits: it creates its
 * dialog, passes it on for presenting and returns, and the dialog deletes itself once closed.
 * Nothing is recorded here, so the caller has to act on the answer.
 */
#include "features/sync/conflict_review_dialogs.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QLabel* dialogTitle(const QString& text) {
  auto* title = new QLabel(text);
  title->setWordWrap(true);
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  return title;
}

// The leading stretch pushes both buttons to the right, in argument order. Auto-default is
// switched off because QDialog otherwise lets Enter press such a button, which in the reason
// dialog would come on top of the field's own Enter handling.
QHBoxLayout* actionRow(QPushButton* first, QPushButton* second) {
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  for (QPushButton* button : {first, second}) {
    button->setAutoDefault(false);
    actions->addWidget(button);
  }
  return actions;
}

}  // namespace

ConflictEvidenceDialog::ConflictEvidenceDialog(const Json& evidence, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("conflict-evidence"));
  setWindowTitle(QStringLiteral("Financial conflict \u00b7 review required"));
  evidence_ = new QPlainTextEdit(QString::fromStdString(evidence.dump(2)));
  evidence_->setObjectName(QStringLiteral("conflict-evidence-json"));
  evidence_->setReadOnly(true);
  // Has to follow setReadOnly, which resets the interaction flags and would drop selection by
  // keyboard again.
  evidence_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  evidence_->setLineWrapMode(QPlainTextEdit::NoWrap);
  evidence_->setMinimumHeight(280);
  close_ =
      makeButton(QStringLiteral("Close"), ButtonKind::text, {.objectName = QStringLiteral("conflict-evidence-close")});
  prepare_ = makeButton(QStringLiteral("Prepare correction review"), ButtonKind::filled,
                        {.objectName = QStringLiteral("conflict-evidence-prepare")});
  // Close and Escape both end in reject and so count as "no"; only the prepare button accepts.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(prepare_, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addWidget(dialogTitle(windowTitle()));
  layout->addWidget(paragraphLabel(
      QStringLiteral("Original operations and invoices are retained. Review the affected medicine/batch references, "
                     "amounts, customer and payment evidence. Dismissal is not financial repair."),
      QStringLiteral("conflict-evidence-text")));
  layout->addWidget(evidence_, 1);
  layout->addLayout(actionRow(close_, prepare_));
}

ReviewRequestDialog::ReviewRequestDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("review-request"));
  setWindowTitle(QStringLiteral("Prepare an audited review"));
  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("review-request-reason"));
  reason_->setMaxLength(kReasonLimit);
  cancel_ =
      makeButton(QStringLiteral("Cancel"), ButtonKind::text, {.objectName = QStringLiteral("review-request-cancel")});
  record_ = makeButton(QStringLiteral("Record review request"), ButtonKind::filled,
                       {.objectName = QStringLiteral("review-request-record")});
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Trimming serves the blank test alone. A reason typed as " late " passes and is recorded with
  // its spaces, because done copies the field's text as it stands.
  connect(record_, &QPushButton::clicked, this, [this] {
    // A blank reason keeps the dialog open.
    if (!reason_->text().trimmed().isEmpty()) accept();
  });
  // Enter takes the button's path, so the blank check applies to it too.
  connect(reason_, &QLineEdit::returnPressed, record_, &QPushButton::click);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addWidget(dialogTitle(windowTitle()));
  layout->addWidget(
      paragraphLabel(QStringLiteral("This records a review request only. It does not refund money, "
                                    "substitute stock, rewrite an invoice or mark the conflict resolved."),
                     QStringLiteral("review-request-text")));
  layout->addWidget(captionedField(QStringLiteral("Review reason *"), reason_));
  layout->addLayout(actionRow(cancel_, record_));
  setFocusProxy(reason_);
}

// accept and reject both pass through here. The copy has to come before the clear, and both before
// the base call, which emits finished: askReviewReason reads recordedReason in that signal. After
// a cancel recorded_ stays empty.
void ReviewRequestDialog::done(int result) {
  if (result == QDialog::Accepted) recorded_ = reason_->text();
  // The typed reason does not outlive the dialog's answer.
  reason_->clear();
  QDialog::done(result);
}

QFuture<bool> showConflictEvidence(QWidget* context, const Json& evidence) {
  // Without a context the dialog has no parent, so delete-on-close is then what frees it.
  auto* dialog = new ConflictEvidenceDialog(evidence, context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QFuture<bool> answer = acceptedAnswer(dialog);
  presentFormDialog(dialog, context, ConflictEvidenceDialog::kBodyWidth);
  return answer;
}

QFuture<std::optional<QString>> askReviewReason(QWidget* context) {
  auto* dialog = new ReviewRequestDialog(context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const auto outcome = dialogOutcome<std::optional<QString>>(dialog, std::nullopt);
  // The result code, not the text, tells a cancel from an answer. The dialog still exists while
  // finished is emitted, since delete-on-close only schedules its deletion.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, settle = outcome.settle](int result) {
    settle(result == QDialog::Accepted ? std::optional<QString>(dialog->recordedReason()) : std::nullopt);
  });
  presentFormDialog(dialog, context, 480);
  dialog->reasonField()->setFocus();
  return outcome.future;
}

}  // namespace carvelo
