/*
 * Builds the stock adjustment card and mirrors the controller's state in it. User input goes to
 * the controller's setters, whose changed() signal makes showState() redraw the fields, preview,
 * button and message; batchesChanged() refills the drop-down through showBatches(). The draft
 * lives in the controller, so the widgets are brought back to what it accepted. A redraw must not
 * pass for user input, which decides the signals connected here and where they are blocked.
 */
#include "features/records/stock_adjustment_form.h"

#include "features/records/stock_adjustment_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_box.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/scroll_into_view.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/wrapping_check_box.h"
#include "ui/design_system/wrapping_label.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

namespace carvelo {

StockAdjustmentForm::StockAdjustmentForm(AppScope& scope, std::optional<QString> batchId, QWidget* parent)
    : QWidget(parent), controller_(new StockAdjustmentController(scope, std::move(batchId), this)) {
  setObjectName(QStringLiteral("stock-adjustment-form"));
  // The controller's save() does nothing until this callback is set. The future it returns carries
  // the user's answer back.
  controller_->setConfirmReview([this](const QString& text) {
    return askToConfirm(this, kAdjustmentReviewTitle, text, QStringLiteral("Confirm adjustment"),
                        QStringLiteral("Cancel"), false, QStringLiteral("stock-adjustment-review"));
  });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SectionHeading(QStringLiteral("Audited stock adjustment")));
  column->addWidget(paragraphLabel(QStringLiteral(
      "Enter the counted difference and a reason. Expired stock stays unsellable; no money is recorded.")));

  batchNames_ = new QStringListModel(this);
  // Thousands of batches: the box never measures every entry.
  batch_ = choiceBox(batchNames_, QStringLiteral("adjustment-batch"));
  // activated comes from a user's pick and not from setCurrentIndex(), so a redraw never chooses a
  // batch. The position is turned into an id at once, because the next snapshot may order the
  // batches differently.
  connect(batch_, &QComboBox::activated, this, [this](int index) {
    const auto& choices = controller_->batches();
    if (index >= 0 && index < choices.size()) controller_->chooseBatch(choices.at(index).id);
  });
  column->addWidget(captionedField(QStringLiteral("Batch"), batch_));

  quantity_ = new QLineEdit;
  quantity_->setObjectName(QStringLiteral("adjustment-quantity"));
  // Unlike textChanged, textEdited stays silent when the program sets the text, so a redraw is not
  // sent back as an edit.
  connect(quantity_, &QLineEdit::textEdited, controller_, &StockAdjustmentController::setQuantityText);
  column->addWidget(captionedField(QStringLiteral("Signed quantity change (e.g. -2 or 5)"), quantity_));

  preview_ = new QWidget;
  preview_->setObjectName(QStringLiteral("adjustment-preview"));
  auto* lines = new QVBoxLayout(preview_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);
  previous_ = new QLabel;
  adjustment_ = new QLabel;
  result_ = new QLabel;
  result_->setObjectName(QStringLiteral("adjustment-result"));
  for (QLabel* line : {previous_, adjustment_, result_}) lines->addWidget(line);
  column->addWidget(preview_);

  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("adjustment-reason"));
  reason_->setMaxLength(kAdjustmentReasonLimit);
  connect(reason_, &QLineEdit::textEdited, controller_, &StockAdjustmentController::setReasonText);
  counter_ = new QLabel;
  counter_->setObjectName(QStringLiteral("adjustment-reason-counter"));
  applyTextStyle(counter_, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  counter_->setAlignment(Qt::AlignRight);
  column->addWidget(captionedField(QStringLiteral("Audit reason"), stackOf({reason_, counter_}, 2)));

  approval_ = new WrappingCheckBox(QStringLiteral("I approve this demonstration stock correction"));
  approval_->setObjectName(QStringLiteral("adjustment-approval"));
  // toggled also fires on setChecked(), which is why showState() blocks this box's signals while
  // it sets the mark.
  connect(approval_, &QCheckBox::toggled, controller_, &StockAdjustmentController::setApproved);
  column->addWidget(approval_);

  save_ = new QPushButton;
  save_->setObjectName(QStringLiteral("adjustment-save"));
  setButtonKind(save_, ButtonKind::filled);
  connect(save_, &QPushButton::clicked, controller_, &StockAdjustmentController::save);
  message_ = new WrappingLabel;
  message_->setObjectName(QStringLiteral("adjustment-message"));
  message_->setAccessibleDescription(QStringLiteral("live region"));
  // Beside the button, where the click was, and never moving a field.
  column->addWidget(besideButtons(rowOf({save_}, 0), message_, 280));
  saving_ = savingBar();
  column->addWidget(saving_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new VelCard(content, QMargins(20, 20, 20, 20)));

  // Connected and drawn last, because showState() uses the widgets created above and their
  // pointers are unset until then.
  connect(controller_, &StockAdjustmentController::batchesChanged, this, &StockAdjustmentForm::showBatches);
  connect(controller_, &StockAdjustmentController::changed, this, &StockAdjustmentForm::showState);
  showBatches();
  showState();
}

void StockAdjustmentForm::showSnapshot(const SnapshotPtr& snapshot) { controller_->showSnapshot(snapshot); }

void StockAdjustmentForm::showBatches() {
  QStringList labels;
  labels.reserve(controller_->batches().size());
  for (const AdjustmentBatchChoice& choice : controller_->batches()) labels.append(choice.label);
  // Replacing the strings resets the model, and the box loses its selection with it. showState()
  // below finds the chosen batch again by its id, at its new position.
  const QSignalBlocker quiet(batch_);
  batchNames_->setStringList(labels);
  showState();
}

// Redraws the card from the controller as a whole instead of tracking what changed, so it can be
// called again at no risk to the draft.
void StockAdjustmentForm::showState() {
  const bool busy = controller_->busy();
  {
    const QSignalBlocker quiet(batch_);
    // An index of -1, for no batch or one that is not in the snapshot, leaves the box without a
    // selection.
    batch_->setCurrentIndex(controller_->chosenIndex());
  }
  keepText(quantity_, controller_->quantityText());
  keepText(reason_, controller_->reasonText());
  // Read from the field after its text was updated, so the count matches what is on display: 12
  // characters give "12/500".
  counter_->setText(QStringLiteral("%1/%2").arg(reason_->text().size()).arg(kAdjustmentReasonLimit));
  {
    const QSignalBlocker quiet(approval_);
    approval_->setChecked(controller_->approved());
  }
  // A prepared correction locks the fields even when no save is running, since a retry has to
  // resend it unchanged.
  for (QWidget* field : std::initializer_list<QWidget*>{batch_, quantity_, reason_, approval_}) {
    field->setEnabled(!busy);
  }

  const std::optional<AdjustmentPreview> preview = controller_->preview();
  preview_->setVisible(preview.has_value());
  if (preview) {
    previous_->setText(preview->previous);
    adjustment_->setText(preview->adjustment);
    // The result is missing while the quantity is not a whole number; the line is hidden then, and
    // the other two stay.
    result_->setVisible(preview->result.has_value());
    result_->setText(preview->result.value_or(QString()));
    // The colour is set on each redraw, as an edit can move the result across zero: with 3 in
    // stock, -3 gives 0 in the primary colour and -4 gives -1 in the error colour.
    applyTextStyle(result_,
                   {.weight = 600, .color = QColor::fromRgba(preview->negative ? colors::error : colors::primary)});
  }

  save_->setText(controller_->saveLabel());
  // This depends on saving() and not on busy(): after a failure that keeps the correction
  // prepared, the fields are locked but the button must still work for the retry.
  save_->setEnabled(!controller_->saving());
  saving_->setVisible(controller_->saving());
  // Compared before the label is updated, or the difference would be lost. Redraws with an
  // unchanged message, such as those after a keystroke, are thus not announced again.
  const bool newMessage = message_->text() != controller_->message();
  message_->setText(controller_->message());
  message_->setVisible(!controller_->message().isEmpty());
  // isVisible() is also false while the card itself is hidden, so a message that arrives then is
  // neither announced nor scrolled to.
  if (newMessage && message_->isVisible()) {
    QAccessibleEvent event(message_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // The line sits by the card's last button, below the fold of a page
    // scrolled to the list above it.
    keepInViewOnceLaidOut(message_);
  }
}

}  // namespace carvelo
