/*
 * Builds an entry form for a medicine, a batch or both, as its controller decides, and keeps the
 * widgets in step with that controller. The field builders file their widgets in maps under the
 * field's key, and the grids and sync methods find them there. Input goes to the controller as it
 * is typed or chosen; the controller's signals lead back to sync() for state, syncTexts() for
 * input texts and scrollTo() for errors. Both sync methods raise the shared syncing_ flag, so that
 * the form's own writes are not reported back as user input.
 */
#include "features/medicines/medicine_form.h"

#include "app/app_scope.h"
#include "features/medicines/form_grid_layout.h"
#include "features/medicines/medicine_form_controller.h"
#include "features/medicines/medicine_widgets.h"
#include "features/shared/party_editor.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/scroll_into_view.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

namespace {

using namespace medicine_field;

// Keeps width thresholds between their plain size and one and a half times it: a threshold of 600
// becomes 720 at scale 1.2 and stays at 900 for a scale of 2.
double clampedScale(const QWidget* context) { return std::clamp(DesktopLayout::textScale(context), 1.0, 1.5); }

}  // namespace

// The controller is created before the body because the title, labels and choice of sections are
// read from it. It is a child of the form and is destroyed with it.
MedicineForm::MedicineForm(AppScope& scope, SnapshotPtr snapshot, std::optional<Medicine> medicine, bool addBatch,
                           Saved onSaved, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      controller_(new MedicineFormController(scope, std::move(snapshot), std::move(medicine), addBatch, this)),
      onSaved_(std::move(onSaved)) {
  setObjectName(QStringLiteral("medicine-form"));
  controller_->setAddSupplier([this](const SnapshotPtr& over) {
    return showPartyEditor(this, scope_, PartyKind::supplier, over, std::nullopt);
  });
  controller_->setOnSaved([this](const QString& medicineId) {
    // The next medicine is entered from the top, not where Save was.
    if (controller_->mode() == MedicineFormMode::registering) returnToTop();
    // The callback is optional. It runs after returnToTop() has moved the focus, while the scroll
    // queued there waits for the event loop.
    if (onSaved_) onSaved_(medicineId);
  });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* title = new QLabel(controller_->title());
  title->setObjectName(QStringLiteral("medicine-form-title"));
  applyTextStyle(title, textStyle(TextRole::titleMedium));
  column->addWidget(title);
  column->addWidget(mutedText(controller_->subtitle()));
  if (!controller_->referenceDayText().isEmpty()) {
    QLabel* day = mutedText(controller_->referenceDayText());
    day->setObjectName(QStringLiteral("medicine-form-reference-day"));
    column->addWidget(day);
  }
  summary_ = formErrorLine();
  summary_->setObjectName(QStringLiteral("medicine-form-summary"));
  column->addWidget(summary_);

  // Collects cells that the field builders have already filed in cells_, so each key must be built
  // before it is listed here. The threshold is a function of the box, so it follows the text scale
  // each time it is asked for.
  const auto grid = [this](const QStringList& keys) {
    auto* box = new QWidget;
    auto* layout = new FormGridLayout(box, [box] { return 600 * clampedScale(box); });
    for (const QString& key : keys) layout->addWidget(cells_.value(key));
    return box;
  };
  if (controller_->hasMedicineSection()) {
    textField(name);
    moneyField(mrp);
    moneyField(sellingRate);
    textField(lowStockThreshold);
    supplierField(supplier);
    column->addWidget(grid({name, mrp, sellingRate, lowStockThreshold, supplier}));

    detailsToggle_ = new QPushButton(QStringLiteral("Additional details (optional)"));
    detailsToggle_->setObjectName(QStringLiteral("medicine-form-details"));
    detailsToggle_->setCheckable(true);
    setButtonKind(detailsToggle_, ButtonKind::text);
    // Also fires when sync() calls setChecked(), and the flag keeps that from being sent back to
    // the controller as a click. The body is assigned further down, so nothing may toggle the
    // button before then.
    connect(detailsToggle_, &QPushButton::toggled, this, [this](bool expanded) {
      setButtonIcon(detailsToggle_, expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
      detailsBody_->setVisible(expanded);
      if (!syncing_) controller_->setDetailsExpanded(expanded);
    });
    textField(generic);
    textField(manufacturer);
    textField(category);
    textField(notes, true);
    detailsBody_ = grid({generic, manufacturer, category, notes});
    column->addWidget(detailsToggle_, 0, Qt::AlignLeft);
    column->addWidget(detailsBody_);
  }
  if (controller_->hasBatchSection()) {
    column->addWidget(subheadingLabel(QStringLiteral("Batch information")));
    textField(batchNumber);
    textField(initialQuantity);
    // The last argument decides whether future dates are allowed: not for the manufacturing date,
    // but for the expiry date.
    dateInput(manufacturedAt, false);
    dateInput(expiresAt, true);
    moneyField(purchaseRate);
    supplierField(batchSupplier);
    column->addWidget(grid({batchNumber, initialQuantity, manufacturedAt, expiresAt, purchaseRate, batchSupplier}));
  }
  column->addWidget(dividerLine());

  noticeBox_ = new QWidget;
  auto* noticeColumn = new QVBoxLayout(noticeBox_);
  noticeColumn->setContentsMargins(0, 0, 0, 0);
  notice_ = paragraphLabel(QString(), QStringLiteral("medicine-form-notice"));
  applyTextStyle(notice_, {.size = 14, .weight = 500, .color = QColor::fromRgba(colors::warning)});
  viewConfirmations_ = new QPushButton(QStringLiteral("View saved confirmations"));
  setButtonKind(viewConfirmations_, ButtonKind::text);
  connect(viewConfirmations_, &QPushButton::clicked, this,
          [this] { scope_.routerProvider().go(QStringLiteral("/payments")); });
  noticeColumn->addWidget(notice_);
  noticeColumn->addWidget(viewConfirmations_, 0, Qt::AlignLeft);
  column->addWidget(noticeBox_);

  auto* buttonRow = new QWidget;
  auto* buttons = new FlowLayout(buttonRow, 12, 8);
  buttons->setBottomAligned(true);
  save_ = new QPushButton;
  save_->setObjectName(QStringLiteral("medicine-form-save"));
  setButtonKind(save_, ButtonKind::filled);
  connect(save_, &QPushButton::clicked, this, [this] {
    // The focused input's text is final before it is checked.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    controller_->save();
  });
  clear_ = new QPushButton;
  clear_->setObjectName(QStringLiteral("medicine-form-clear"));
  setButtonKind(clear_, ButtonKind::outlined);
  connect(clear_, &QPushButton::clicked, controller_, &MedicineFormController::clear);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("medicine-form-cancel"));
  setButtonKind(cancel_, ButtonKind::text);
  connect(cancel_, &QPushButton::clicked, controller_, &MedicineFormController::cancel);
  buttons->addWidget(save_);
  buttons->addWidget(clear_);
  buttons->addWidget(cancel_);
  column->addWidget(buttonRow);
  saving_ = savingBar();
  column->addWidget(saving_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new VelCard(content, QMargins(16, 16, 16, 16)));

  // Connected once all widgets exist, since sync() uses the summary, notice and buttons without
  // null checks. The two direct calls below then load the controller's present state, as signals
  // sent before this point reached no one.
  connect(controller_, &MedicineFormController::changed, this, &MedicineForm::sync);
  connect(controller_, &MedicineFormController::textsChanged, this, &MedicineForm::syncTexts);
  connect(controller_, &MedicineFormController::detailsExpansionForced, this, &MedicineForm::sync);
  connect(controller_, &MedicineFormController::errorsPlaced, this, &MedicineForm::scrollTo);
  syncTexts();
  sync();
}

void MedicineForm::showSnapshot(const SnapshotPtr& snapshot) { controller_->showSnapshot(snapshot); }

QString MedicineForm::inputText(const QString& key) const { return editorText(inputs_.value(key)); }

// Focuses the first field of the form: the name when there is a medicine section, otherwise the
// batch number.
void MedicineForm::returnToTop() {
  const QString first = controller_->hasMedicineSection() ? name : batchNumber;
  if (QWidget* input = inputs_.value(first)) input->setFocus(Qt::OtherFocusReason);
  // After the frame that lays the refilled form out.
  QTimer::singleShot(0, this, [this] { scrollToTopOf(this); });
}

// Reaches the date fields made by the constructor; a form without a batch section has none, and
// the call does nothing.
void MedicineForm::setDatePicker(const VelDateField::DatePicker& picker) {
  for (VelDateField* field : dates_) field->setDatePicker(picker);
}

// The snack bar is hidden on the first show only, so a message raised later survives the form
// being hidden and shown again.
void MedicineForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // A message of the page before does not stay over a fresh form.
  QTimer::singleShot(0, this, [this] {
    if (QWidget* top = window()) {
      // Only direct children of the window are searched, so a bar nested deeper is left alone.
      if (auto* bar = top->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->hide();
    }
  });
}

// Stacks a field above its error line and files both under the key: messages_ lets sync() set the
// error, cells_ serves the grids and scrollTo(). A key must be used once per form, as a second
// insert would replace the first entry. The control is the inner editor that the message belongs
// to, which can differ from the field being stacked.
QWidget* MedicineForm::withMessage(const QString& key, QWidget* field, QWidget* control) {
  auto* cell = new QWidget;
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(field);
  auto* message = new FieldMessage(control);
  message->setObjectName(QStringLiteral("message-") + key);
  // Room for four lines of text, so a long message cannot push the rest of the form far down.
  message->setMaximumHeight(message->fontMetrics().lineSpacing() * 4 + 2);
  column->addWidget(message);
  messages_.insert(key, message);
  cells_.insert(key, cell);
  return cell;
}

// Enter in a one-line field moves on to the next input in Tab order,
// passing the currency choices and calendar buttons between; after the
// last input the focus stays.
void MedicineForm::focusNextField(QWidget* from) {
  // The focus chain is a ring, so coming back to the starting widget ends the search.
  for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
    // A widget outside the form marks the end of the form's part of the chain, so Enter never
    // moves the focus out of it.
    if (next != this && !isAncestorOf(next)) return;
    const bool input = std::find(inputs_.cbegin(), inputs_.cend(), next) != inputs_.cend();
    // Hidden inputs are passed over as well, such as those in the collapsed additional details.
    if (input && next->isEnabled() && next->isVisible()) {
      next->setFocus(Qt::TabFocusReason);
      keepInView(next);
      return;
    }
  }
}

// Registers an editor under its key and forwards its edits to the controller. Line and plain text
// editors are handled; another kind would be registered but not connected. The handlers test
// syncing_ because setText() and setPlainText() emit the same signals as typing.
void MedicineForm::watchInput(const QString& key, QWidget* edit) {
  edit->setObjectName(key);
  inputs_.insert(key, edit);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    connect(line, &QLineEdit::textChanged, this, [this, key](const QString& text) {
      if (!syncing_) controller_->setText(key, text);
    });
    const auto touched = [this, key] {
      if (!syncing_) controller_->touch(key);
    };
    // Moving the cursor or selecting counts as touching the field, even when the text stays the
    // same.
    connect(line, &QLineEdit::cursorPositionChanged, this, touched);
    connect(line, &QLineEdit::selectionChanged, this, touched);
    connect(line, &QLineEdit::returnPressed, this, [this, line] { focusNextField(line); });
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
    connect(plain, &QPlainTextEdit::textChanged, this, [this, key, plain] {
      if (!syncing_) controller_->setText(key, plain->toPlainText());
    });
    connect(plain, &QPlainTextEdit::cursorPositionChanged, this, [this, key] {
      if (!syncing_) controller_->touch(key);
    });
  }
}

QWidget* MedicineForm::textField(const QString& key, bool multiline) {
  QWidget* edit = nullptr;
  if (multiline) {
    auto* plain = new QPlainTextEdit;
    // Without this, Tab would insert a tab character instead of moving to the next field.
    plain->setTabChangesFocus(true);
    plain->setFixedHeight(plain->fontMetrics().lineSpacing() * 3 + 18);
    edit = plain;
  } else {
    auto* line = new QLineEdit;
    // Only a hint for on-screen keyboards; other characters can still be typed, so the text is not
    // certain to be a number.
    if (key == lowStockThreshold || key == initialQuantity) line->setInputMethodHints(Qt::ImhDigitsOnly);
    edit = line;
  }
  watchInput(key, edit);
  return withMessage(key, captionedField(controller_->label(key), edit), edit);
}

// Builds an amount input with a currency choice, a reverse button and a conversion line. The last
// three go into separate maps under the same key, and sync() walks currencies_ and looks up the
// other two without a null check, so they must be filled together.
QWidget* MedicineForm::moneyField(const QString& key) {
  auto* line = new QLineEdit;
  line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  watchInput(key, line);
  auto* currency = new QComboBox;
  currency->setObjectName(QStringLiteral("currency-") + key);
  // The order matters: the handler below and sync() both take index 1 as INR and index 0 as NPR.
  currency->addItems({QStringLiteral("NPR"), QStringLiteral("INR")});
  currency->setAccessibleName(controller_->label(key) + QStringLiteral(" currency"));
  // Unlike currentIndexChanged, activated fires only on a user's choice, so setCurrentIndex() in
  // sync() needs no guard here.
  connect(currency, &QComboBox::activated, this, [this, key](int index) {
    controller_->switchCurrency(key, index == 1 ? MedicineCurrency::inr : MedicineCurrency::npr);
  });
  auto* reverse = new QToolButton;
  reverse->setObjectName(QStringLiteral("reverse-") + key);
  reverse->setIcon(lineIcon(QStringLiteral("swap_horiz"), 18, QColor::fromRgba(colors::secondary)));
  reverse->setToolTip(QStringLiteral("Reverse conversion"));
  reverse->setAccessibleName(QStringLiteral("Reverse conversion"));
  connect(reverse, &QToolButton::clicked, this, [this, key] { controller_->reverseConversion(key); });
  currencies_.insert(key, currency);
  reverses_.insert(key, reverse);

  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(6);
  rowLayout->addWidget(line, 1);
  rowLayout->addWidget(currency);
  rowLayout->addWidget(reverse);
  auto* caption = new QLabel(controller_->label(key));
  caption->setBuddy(line);
  line->setAccessibleName(controller_->label(key));
  QLabel* conversion = mutedText(QString());
  conversion->setObjectName(QStringLiteral("conversion-") + key);
  conversions_.insert(key, conversion);
  return withMessage(key, stackOf({caption, row, conversion}, 4), line);
}

QWidget* MedicineForm::dateInput(const QString& key, bool futureAllowed) {
  auto* field = new VelDateField(controller_->label(key), controller_->referenceDate(), futureAllowed);
  dates_.insert(key, field);
  // The inner line edit is the registered input, so a date's text, errors and Enter key work as in
  // a plain field.
  watchInput(key, field->lineEdit());
  return withMessage(key, field, field->lineEdit());
}

// The choice is not passed to watchInput(), so it is absent from inputs_: Enter passes over it,
// and syncSuppliers() fills it instead of syncTexts().
QWidget* MedicineForm::supplierField(const QString& key) {
  auto* choice = new QComboBox;
  choice->setObjectName(key);
  choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  choice->setMinimumContentsLength(12);
  connect(choice, &QComboBox::activated, this, [this, key](int row) {
    const QList<SupplierChoice> choices = controller_->supplierChoices();
    controller_->selectSupplier(
        key, row >= 1 && row <= choices.size() ? std::optional<QString>(choices.at(row - 1).id) : std::nullopt);
  });
  auto* add = new QPushButton(QStringLiteral("Add New Supplier"));
  add->setObjectName(QStringLiteral("add-supplier-") + key);
  add->setToolTip(QStringLiteral("Add New Supplier"));
  setButtonKind(add, ButtonKind::text);
  connect(add, &QPushButton::clicked, this, [this, key] { controller_->addSupplier(key); });
  suppliers_.insert(key, choice);
  addSuppliers_.insert(key, add);

  auto* pair = new QWidget;
  // The button sits beside the choice from a width of 330 at normal text scale, or 396 at scale
  // 1.2; below that it moves underneath.
  auto* layout = new PairLayout(pair, {.sideBySide = [pair](int width) { return width >= 330 * clampedScale(pair); },
                                       .rowWidths =
                                           [](int width, const QLayoutItem&, const QLayoutItem& second) {
                                             // The button gets its preferred width but at most
                                             // half the row. With a width of 400 and a hint of
                                             // 180, the button takes 180 and the choice 400 - 8 -
                                             // 180 = 212.
                                             const int button = std::min(second.sizeHint().width(), width / 2);
                                             return std::pair{std::max(0, width - 8 - button), button};
                                           },
                                       .rowGap = 8,
                                       .columnGap = 8,
                                       .stackedSecondAtStart = true,
                                       .rowCentered = true});
  layout->setItems(captionedField(controller_->label(key), choice), add);
  return withMessage(key, pair, choice);
}

// Refills the supplier boxes when needed and selects the controller's current supplier in each.
void MedicineForm::syncSuppliers() {
  const QList<SupplierChoice> choices = controller_->supplierChoices();
  for (auto it = suppliers_.begin(); it != suppliers_.end(); ++it) {
    QComboBox* box = it.value();
    // The count test catches a new box even when the supplier list is empty: it holds 0 rows, not
    // the 1 expected. Skipping an unchanged list avoids rebuilding the rows on each sync.
    if (choices != shownChoices_ || box->count() != choices.size() + 1) {
      box->clear();
      box->addItem(QStringLiteral("No supplier"));
      for (const SupplierChoice& choice : choices) box->addItem(choice.name);
    }
    const std::optional<QString>& selected =
        it.key() == batchSupplier ? controller_->batchSupplier() : controller_->medicineSupplier();
    // Row 0 stays selected when there is no supplier or its id is not in the list. A match at
    // index 2 gives row 3.
    int row = 0;
    for (int i = 0; selected && i < choices.size(); ++i) {
      if (choices.at(i).id == *selected) row = i + 1;
    }
    box->setCurrentIndex(row);
  }
  // Stored after the loop, so that each box is compared with the old list and not just the first
  // one.
  shownChoices_ = choices;
}

void MedicineForm::syncTexts() {
  syncing_ = true;
  for (auto it = inputs_.begin(); it != inputs_.end(); ++it) {
    const QString text = controller_->text(it.key());
    // Rewriting equal text would move the cursor and drop the undo history while the user is
    // typing.
    if (editorText(it.value()) == text) continue;
    if (auto* line = qobject_cast<QLineEdit*>(it.value())) line->setText(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(it.value())) plain->setPlainText(text);
  }
  syncing_ = false;
}

// Copies the controller's state to the widgets, apart from the input texts, which syncTexts()
// handles. It runs on each change signal, so it must give the same result when repeated.
void MedicineForm::sync() {
  syncing_ = true;
  const MedicineFormController& form = *controller_;
  const bool editable = form.canEdit();
  for (auto it = inputs_.begin(); it != inputs_.end(); ++it) it.value()->setEnabled(editable);
  for (VelDateField* field : dates_) field->setEnabled(editable);
  for (auto it = currencies_.begin(); it != currencies_.end(); ++it) {
    it.value()->setCurrentIndex(form.currency(it.key()) == MedicineCurrency::inr ? 1 : 0);
    it.value()->setEnabled(editable);
    reverses_.value(it.key())->setEnabled(editable);
    conversions_.value(it.key())->setText(form.conversionLine(it.key()));
  }
  syncSuppliers();
  for (QComboBox* box : suppliers_) box->setEnabled(editable);
  for (QPushButton* add : addSuppliers_) add->setEnabled(editable);
  for (auto it = messages_.begin(); it != messages_.end(); ++it) it.value()->setMessage(form.errorFor(it.key()));

  QStringList summaryLines{kMedicineReviewText};
  summaryLines << form.summaryLines();
  // Without errors the summary is empty and hidden; otherwise the review text comes first,
  // followed by one line per summary entry.
  const QString summary = form.errors().isEmpty() ? QString() : summaryLines.join(u'\n');
  if (summary_->text() != summary) {
    summary_->setText(summary);
    summary_->setAccessibleName(summary);
    // A live region: the new summary is read out when it changes.
    QAccessibleEvent announce(summary_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
  }
  summary_->setVisible(!summary.isEmpty());

  if (detailsToggle_) {
    detailsToggle_->setChecked(form.detailsExpanded());
    // Set here as well as in the toggled handler, because setChecked() emits nothing when the
    // state is unchanged, as on a first sync with the details collapsed.
    setButtonIcon(detailsToggle_,
                  form.detailsExpanded() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    detailsBody_->setVisible(form.detailsExpanded());
  }
  // Compared first so that a screen reader hears a notice once and not again on each sync.
  if (notice_->text() != form.noticeText()) {
    notice_->setText(form.noticeText());
    QAccessibleEvent announce(notice_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
  }
  noticeBox_->setVisible(form.confirmation().has_value());
  // Only a rejected confirmation is shown in the error colour; any other state, or none, gets the
  // warning colour.
  setTextColor(notice_,
               QColor::fromRgba(form.confirmation() == ConfirmationState::rejected ? colors::error : colors::warning));

  save_->setText(form.saveLabel());
  if (form.isSaving()) {
    save_->setIcon(QIcon());
  } else {
    setButtonIcon(save_, QStringLiteral("check"));
  }
  save_->setEnabled(editable);
  saving_->setVisible(form.isSaving());
  // Clear and Cancel are blocked only while saving, whereas Save follows canEdit(), so these two
  // can stay usable when the fields are locked.
  clear_->setText(form.clearLabel());
  clear_->setEnabled(!form.isSaving());
  cancel_->setEnabled(!form.isSaving());
  syncing_ = false;
}

// Scrolls to the whole cell and not just the input, so the caption and error message are part of
// the target.
void MedicineForm::scrollTo(const QString& key) { scrollIntoView(cells_.value(key), 0.15, 200); }

}  // namespace carvelo
