/*
 * Builds the purchase page and keeps its widgets in step with a PurchaseController, which holds
 * the draft. What the user types or picks goes to the controller's setters and commands. Its
 * changed signal runs sync(), which writes the state back into the widgets, and cartChanged runs
 * rebuildCart(), which replaces the cart table. Both views must be built before either of these
 * runs, since they use the widgets without checking for null. Snapshots arrive through the
 * callback given to BusinessWorkspace, which passes them on to the controller.
 */
#include "features/business/purchase_screen.h"

#include "app/app_scope.h"
#include "core/support/date_time.h"
#include "features/business/cart_line_editor.h"
#include "features/business/discard_business_draft.h"
#include "features/business/purchase_controller.h"
#include "features/business/trade_page_parts.h"
#include "features/shared/business_workspace.h"
#include "features/shared/party_editor.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_date_field.h"
#include "ui/design_system/vel_table.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

const QString kAboutPurchase = QStringLiteral(
    "Confirm inventory and supplier payable together. Immediate supplier cash payment is separate from purchase "
    "value. Drafts are not persisted. Existing batch metadata and cost must match.");
const QString kAboutPayment = QStringLiteral(
    "Zero payment records a credit purchase. For immediate payment, use the same supplier on all lines or leave "
    "all lines without a supplier.");

constexpr int kItemColumnWidth = 150;

// Ties the caption to its field twice: as buddy, and by giving the field the same words as its
// accessible name. The field must therefore exist before its caption is made.
QLabel* captionFor(const QString& text, QWidget* field) {
  auto* caption = new QLabel(text);
  applyTextStyle(caption, {.size = 12, .weight = 500, .color = QColor::fromRgba(colors::muted)});
  caption->setBuddy(field);
  field->setAccessibleName(text);
  return caption;
}

// A caption above its field, the shape of the date fields; a hint stands
// at the caption's end, a note under the field.
QWidget* labelled(QLabel* caption, QWidget* field, QLabel* note = nullptr, QLabel* hint = nullptr) {
  // The box has no parent yet; the layout it is later added to takes it over. Stretch 1 lets the
  // caption use the spare width, which pushes the hint to the far end.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->addWidget(caption, 1);
  if (hint) top->addWidget(hint);
  column->addLayout(top);
  column->addWidget(field);
  if (note) column->addWidget(note);
  return box;
}

QComboBox* choice(const QString& objectName) {
  auto* box = new QComboBox;
  box->setObjectName(objectName);
  // Long names are cut rather than widening the panel.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the size policy above, the width hint comes from this length of 12 characters and not
  // from the longest entry.
  box->setMinimumContentsLength(12);
  // The list holds every medicine: its rows are of one height, measured
  // once, not entry by entry each time the page is styled.
  if (auto* list = qobject_cast<QListView*>(box->view())) list->setUniformItemSizes(true);
  return box;
}

QLineEdit* textField(const QString& objectName, const QString& placeholder = QString()) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setPlaceholderText(placeholder);
  return field;
}

// Falls back to the row in otherwise both when there is no id and when the id is not in the list,
// because findData() answers -1 for a missing entry. Callers pass 0 to land on a first row such as
// "New batch", or -1 to leave nothing selected.
void selectData(QComboBox* box, const std::optional<QString>& id, int otherwise) {
  const int index = id ? box->findData(*id) : -1;
  // Keeps listeners of currentIndexChanged quiet while the controller's own choice is being shown.
  const QSignalBlocker blocker(box);
  box->setCurrentIndex(index >= 0 ? index : otherwise);
}

// Rows added without an id, such as "No supplier" and "New batch", hold an invalid QVariant and so
// come back as no value. The controller thus receives "none" instead of the row's visible text.
std::optional<QString> dataAt(const QComboBox* box, int index) {
  const QVariant data = box->itemData(index);
  if (!data.isValid()) return std::nullopt;
  return data.toString();
}

// Drops the time of day, as the date fields work on whole calendar days.
QDate calendarDayOf(const DateTime& date) { return QDate(date.year(), date.month(), date.day()); }

}  // namespace

PurchaseScreen::PurchaseScreen(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      mobile_(scope.mobilePresentationProvider()),
      controller_(new PurchaseController(scope, this)) {
  setObjectName(QStringLiteral("purchase-screen"));
  // The dialog callbacks are in place before any button is connected, so no command can reach the
  // controller without them.
  installDialogs();

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  flow_.draft = buildDraftView();
  flow_.confirmed = buildConfirmedView();
  column->addWidget(flow_.draft);
  column->addWidget(flow_.confirmed);
  column->addStretch();

  // From here on the controller drives the page, but its present state was never signalled to
  // these slots. The two direct calls below show it once. rebuildCart() comes first so that the
  // line buttons exist when sync() enables or disables them.
  connect(controller_, &PurchaseController::changed, this, &PurchaseScreen::sync);
  connect(controller_, &PurchaseController::cartChanged, this, &PurchaseScreen::rebuildCart);
  rebuildCart();
  sync();

  // Made after the views because the callback dereferences both date fields. Until this assignment
  // is done workspace_ is null, which sync() allows for.
  workspace_ =
      new BusinessWorkspace(scope, PurchaseController::kTitle, kSubtitle, body, [this](const SnapshotPtr& snapshot) {
        // The date fields move to the snapshot's day before the controller sees the snapshot, so
        // whatever showSnapshot() sets off finds them on that day and not on the machine's current
        // date, with which they were built.
        const QDate today = calendarDayOf(snapshot->referenceDate());
        manufactured_->setReferenceDay(today);
        expiry_->setReferenceDay(today);
        controller_->showSnapshot(snapshot);
      });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(workspace_);
  // The first sync() had no workspace and skipped the header title; this one sets it.
  sync();
}

// Gives the controller its dialogs as callbacks, so it can ask for an edited line, a new supplier
// or leave to discard the draft without knowing a widget. Each dialog gets this screen as its
// parent.
void PurchaseScreen::installDialogs() {
  controller_->setEditLine([this](const CartLineRequest& line) { return editCartLine(this, line); });
  controller_->setRegisterSupplier([this](const SnapshotPtr& snapshot) {
    return showPartyEditor(this, scope_, PartyKind::supplier, snapshot, std::nullopt);
  });
  controller_->setConfirmDiscard([this] { return confirmDiscardBusinessDraft(this); });
}

// Lays out the hint, the navigation buttons, the two panels and the action rows from top to
// bottom. The order of the build calls matters, because later steps use members that earlier ones
// create.
QWidget* PurchaseScreen::buildDraftView() {
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new InfoHint(kAboutPurchase), 0, Qt::AlignLeft);

  auto* returns = makeButton(QStringLiteral("Supplier returns"), ButtonKind::outlined,
                             {.objectName = QStringLiteral("purchase-returns")});
  auto* suppliers = makeButton(QStringLiteral("Suppliers"), ButtonKind::outlined,
                               {.objectName = QStringLiteral("purchase-suppliers")});
  auto* history = makeButton(QStringLiteral("Purchase history"), ButtonKind::text,
                             {.objectName = QStringLiteral("purchase-history")});
  connect(returns, &QPushButton::clicked, this, [this] { go(PurchaseController::kReturnsLocation); });
  connect(suppliers, &QPushButton::clicked, this, [this] { go(PurchaseController::kSuppliersLocation); });
  connect(history, &QPushButton::clicked, this, [this] { go(PurchaseController::kHistoryLocation); });
  column->addWidget(rowOf({returns, suppliers, history}, 12));

  entryPanel_ = buildEntryPanel();
  // supplier_ is created by buildEntryPanel(), so reading it any earlier would store a null first
  // field.
  flow_.firstField = supplier_;
  summaryPanel_ = buildSummaryPanel();
  // On the desktop chips_ stays null and is passed to tradePanels() as such, since both panels are
  // shown together there.
  if (mobile_) {
    chips_ = new StepChips(QStringLiteral("1. Receive"), QStringLiteral("2. Review"));
    connect(chips_, &StepChips::stepChosen, controller_, &PurchaseController::setStep);
  }
  column->addWidget(tradePanels(entryPanel_, summaryPanel_, chips_));

  // Built without text: sync() fills in confirmLabel(), which can change with the controller's
  // state.
  confirm_ = makeButton(QString(), ButtonKind::filled, {.objectName = QStringLiteral("purchase-confirm")});
  clear_ = makeButton(QStringLiteral("Clear / cancel draft"), ButtonKind::outlined,
                      {.objectName = QStringLiteral("purchase-clear")});
  applyButtonStyle(clear_, carveloDestructiveOutlinedButtonStyle());
  connect(confirm_, &QPushButton::clicked, controller_, &PurchaseController::confirm);
  connect(clear_, &QPushButton::clicked, controller_, &PurchaseController::clear);
  finalActions_ = rowOf({confirm_, clear_}, 12);
  // A phone stacks both action rows here and sync() shows one at a time: the review row in step 0,
  // the confirm and clear row in step 1. The desktop has the second row alone.
  QList<QWidget*> actionRows{finalActions_};
  if (mobile_) {
    review_ = makeButton(QStringLiteral("Review purchase"), ButtonKind::filled,
                         {.objectName = QStringLiteral("purchase-review"), .icon = QStringLiteral("arrow_forward")});
    cancelDraft_ = makeButton(QStringLiteral("Cancel draft"), ButtonKind::outlined,
                              {.objectName = QStringLiteral("purchase-cancel")});
    applyButtonStyle(cancelDraft_, carveloDestructiveOutlinedButtonStyle());
    connect(review_, &QPushButton::clicked, this, [this] {
      // The focused field gives up the focus before the step changes, because step 1 hides the
      // entry panel and would leave the focus in a widget nobody can see.
      if (QWidget* focused = focusWidget()) focused->clearFocus();
      controller_->setStep(1);
    });
    connect(cancelDraft_, &QPushButton::clicked, controller_, &PurchaseController::clear);
    reviewActions_ = rowOf({review_, cancelDraft_}, 12);
    actionRows.append(reviewActions_);
  }
  column->addWidget(flow_.withNotices(stackOf(actionRows, 16)));
  return view;
}

// Creates the controls for one incoming line and the place for the cart below them. Each control
// reports to the controller and keeps no state of its own; enabling and texts are left to sync().
QWidget* PurchaseScreen::buildEntryPanel() {
  supplier_ = choice(QStringLiteral("purchase-supplier"));
  supplierHint_ = mutedLine(QStringLiteral("Optional"));
  // activated is emitted for the user's choices only, unlike currentIndexChanged. A selection made
  // by syncChoices() therefore does not return to the controller as if the user had picked it.
  connect(supplier_, &QComboBox::activated, this,
          [this](int index) { controller_->chooseSupplier(dataAt(supplier_, index)); });
  registerSupplier_ = makeButton(
      QStringLiteral("Register supplier for a new batch"), ButtonKind::text,
      {.objectName = QStringLiteral("purchase-register-supplier"), .icon = QStringLiteral("person_add_alt")});
  connect(registerSupplier_, &QPushButton::clicked, controller_, &PurchaseController::registerSupplier);

  medicine_ = choice(QStringLiteral("purchase-medicine"));
  medicine_->setPlaceholderText(QStringLiteral("Select medicine"));
  connect(medicine_, &QComboBox::activated, this,
          [this](int index) { controller_->chooseMedicine(dataAt(medicine_, index)); });
  batch_ = choice(QStringLiteral("purchase-batch"));
  connect(batch_, &QComboBox::activated, this, [this](int index) { controller_->chooseBatch(dataAt(batch_, index)); });

  batchNumber_ = textField(QStringLiteral("purchase-batch-number"));
  // textEdited likewise ignores text set by code, so a value written by sync() is not reported
  // back as typing.
  connect(batchNumber_, &QLineEdit::textEdited, controller_, &PurchaseController::setBatchNumber);
  manufactured_ = new VelDateField(QStringLiteral("Manufacturing date *"), QDate::currentDate(), false);
  manufactured_->setObjectName(QStringLiteral("purchase-manufactured"));
  expiry_ = new VelDateField(QStringLiteral("Expiry date *"), QDate::currentDate(), true);
  expiry_->setObjectName(QStringLiteral("purchase-expiry"));
  // Picked dates arrive as text changes too.
  connect(manufactured_->lineEdit(), &QLineEdit::textChanged, controller_, &PurchaseController::setManufacturedText);
  connect(expiry_->lineEdit(), &QLineEdit::textChanged, controller_, &PurchaseController::setExpiryText);
  quantity_ = textField(QStringLiteral("purchase-quantity"));
  quantity_->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(quantity_, &QLineEdit::textEdited, controller_, &PurchaseController::setQuantityText);

  rate_ = textField(QStringLiteral("purchase-rate"));
  rate_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(rate_, &QLineEdit::textEdited, controller_, &PurchaseController::setRateText);
  // The caption starts empty and is kept in a member because its wording comes from the
  // controller's rate. sync() sets it together with the field's accessible name, which
  // captionFor() leaves empty here.
  rateLabel_ = captionFor(QString(), rate_);
  currency_ = new QComboBox;
  currency_->setObjectName(QStringLiteral("purchase-currency"));
  currency_->setAccessibleName(QStringLiteral("Currency"));
  // The order of these two entries is a rule: index 0 means NPR and index 1 means INR, both in the
  // handler below and in sync(). A third currency would need all three places changed.
  currency_->addItem(currencyCode(MedicineCurrency::npr));
  currency_->addItem(currencyCode(MedicineCurrency::inr));
  connect(currency_, &QComboBox::activated, this, [this](int index) {
    controller_->setRateCurrency(index == 0 ? MedicineCurrency::npr : MedicineCurrency::inr);
  });
  reverse_ = new QToolButton;
  reverse_->setObjectName(QStringLiteral("purchase-reverse-conversion"));
  reverse_->setIcon(lineIcon(QStringLiteral("swap_horiz"), 20, QColor::fromRgba(colors::secondary)));
  reverse_->setIconSize(QSize(20, 20));
  reverse_->setToolTip(QStringLiteral("Reverse conversion"));
  reverse_->setAccessibleName(QStringLiteral("Reverse conversion"));
  connect(reverse_, &QToolButton::clicked, controller_, &PurchaseController::reverseConversion);
  conversion_ = mutedLine(QString());
  conversion_->setObjectName(QStringLiteral("purchase-conversion"));
  auto* rateRow = new QWidget;
  auto* rateLine = new QHBoxLayout(rateRow);
  rateLine->setContentsMargins(0, 0, 0, 0);
  rateLine->setSpacing(8);
  rateLine->addWidget(rate_, 1);
  rateLine->addWidget(currency_);
  rateLine->addWidget(reverse_);

  add_ = makeButton(QStringLiteral("Add item"), ButtonKind::filled,
                    {.objectName = QStringLiteral("purchase-add"), .icon = QStringLiteral("add")});
  connect(add_, &QPushButton::clicked, controller_, &PurchaseController::addLine);

  const QList<QWidget*> fields{
      labelled(captionFor(QStringLiteral("Supplier"), supplier_), supplier_, nullptr, supplierHint_),
      labelled(captionFor(QStringLiteral("Medicine"), medicine_), medicine_),
      labelled(captionFor(QStringLiteral("Batch"), batch_), batch_),
      labelled(captionFor(QStringLiteral("Batch number"), batchNumber_), batchNumber_),
      manufactured_,
      expiry_,
      labelled(captionFor(QStringLiteral("Quantity"), quantity_), quantity_),
      labelled(rateLabel_, rateRow, conversion_),
  };
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(12);
  const int columns = mobile_ ? 1 : 2;
  // Fills the grid row by row. With two columns the expiry date, at i = 5, lands in row 5 / 2 = 2
  // and column 5 % 2 = 1, beside the manufacturing date at i = 4. With one column each field has
  // its own row. Inserting a field shifts all those after it.
  for (int i = 0; i < fields.size(); ++i) grid->addWidget(fields.at(i), i / columns, i % columns, Qt::AlignTop);
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SectionHeading(QStringLiteral("Receive stock")));
  column->addWidget(registerSupplier_, 0, Qt::AlignLeft);
  column->addLayout(grid);
  column->addWidget(add_, 0, Qt::AlignLeft);
  // An otherwise empty layout that marks the table's place, so rebuildCart() can exchange the
  // table without knowing where it stands in the panel.
  cartHolder_ = new QVBoxLayout;
  cartHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(cartHolder_);
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// Makes the labels empty, as their texts are computed by the controller and written by sync(). The
// amount paid is the one input here, and on a phone it is reached in step 1.
QWidget* PurchaseScreen::buildSummaryPanel() {
  reference_ = new QLabel;
  reference_->setObjectName(QStringLiteral("purchase-reference"));
  reference_->setWordWrap(true);
  postingDate_ = new QLabel;
  lines_ = new QLabel;
  QFrame* divider = dividerLine();
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("live-total"));
  applyTextStyle(total_, {.size = 18, .weight = 700, .color = QColor::fromRgba(colors::primary)});
  paid_ = textField(QStringLiteral("purchase-paid"));
  paid_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(paid_, &QLineEdit::textEdited, controller_, &PurchaseController::setPaidText);
  outstanding_ = new QLabel;
  outstanding_->setObjectName(QStringLiteral("purchase-outstanding"));
  outstanding_->setWordWrap(true);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SectionHeading(QStringLiteral("Purchase Summary")));
  column->addWidget(reference_);
  column->addWidget(postingDate_);
  column->addWidget(lines_);
  column->addWidget(divider);
  column->addWidget(total_);
  column->addWidget(labelled(captionFor(QStringLiteral("Supplier amount paid (NPR)"), paid_), paid_));
  column->addWidget(outstanding_);
  column->addWidget(new InfoHint(kAboutPayment), 0, Qt::AlignLeft);
  column->addStretch();
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// Builds the view that takes the draft's place after confirmation. It is created up front and
// shown or hidden through flow_, so summaryText_ exists from the first sync() on.
QWidget* PurchaseScreen::buildConfirmedView() {
  summaryText_ = new QLabel;
  auto* again = makeButton(QStringLiteral("New Purchase"), ButtonKind::filled,
                           {.objectName = QStringLiteral("purchase-new"), .icon = QStringLiteral("add")});
  auto* open = makeButton(
      QStringLiteral("Open confirmed purchase"), ButtonKind::outlined,
      {.objectName = QStringLiteral("purchase-open-confirmed"), .icon = QStringLiteral("receipt_long_outlined")});
  auto* suppliers = makeButton(QStringLiteral("Suppliers"), ButtonKind::text,
                               {.objectName = QStringLiteral("purchase-confirmed-suppliers")});
  connect(again, &QPushButton::clicked, controller_, &PurchaseController::newPurchase);
  // The location is asked for at the click, not at build time, because it depends on which
  // purchase was confirmed last.
  connect(open, &QPushButton::clicked, this, [this] { go(controller_->confirmedPurchaseLocation()); });
  connect(suppliers, &QPushButton::clicked, this, [this] { go(PurchaseController::kSuppliersLocation); });
  return confirmedCard(summaryText_, {again, open, suppliers});
}

void PurchaseScreen::go(const QString& location) { scope_.routerProvider().go(location); }

// Copies the controller's whole visible state into the widgets. Nothing is worked out from what
// the widgets showed before, so it can run after any change and as often as needed. The cart rows
// are the exception: they are replaced by rebuildCart().
void PurchaseScreen::sync() {
  const PurchaseController& c = *controller_;
  const bool confirmed = c.showsConfirmation();
  if (workspace_) workspace_->header()->setTitle(c.title());
  summaryText_->setText(c.summary());
  flow_.show(confirmed, c.queuedNotice(), c.error(), c.isBusy());

  // The lists are refilled and their selections restored before the controls are enabled, so a
  // choice does not open up with outdated entries.
  syncChoices();
  const bool entry = c.entryEnabled();
  const bool newBatch = c.newBatchEnabled();
  // Two groups are locked separately. When entryEnabled() is true but newBatchEnabled() is false,
  // quantity and medicine can still be changed while supplier, dates and rate cannot. The casts
  // give the braced list one element type; with mixed widget pointers the loop would not compile.
  for (QWidget* control :
       {static_cast<QWidget*>(supplier_), static_cast<QWidget*>(registerSupplier_), static_cast<QWidget*>(batchNumber_),
        static_cast<QWidget*>(manufactured_), static_cast<QWidget*>(expiry_), static_cast<QWidget*>(rate_),
        static_cast<QWidget*>(currency_), static_cast<QWidget*>(reverse_)}) {
    control->setEnabled(newBatch);
  }
  for (QWidget* control :
       {static_cast<QWidget*>(medicine_), static_cast<QWidget*>(batch_), static_cast<QWidget*>(quantity_),
        static_cast<QWidget*>(add_), static_cast<QWidget*>(paid_)}) {
    control->setEnabled(entry);
  }
  // Cart lines depend on isBusy() alone, so they can stay usable while the entry fields are
  // locked.
  for (QAbstractButton* lineButton : lineButtons_) lineButton->setEnabled(!c.isBusy());

  keepText(batchNumber_, c.batchNumber());
  keepText(manufactured_->lineEdit(), c.manufacturedText());
  keepText(expiry_->lineEdit(), c.expiryText());
  keepText(quantity_, c.quantityText());
  keepText(rate_, c.rate().text());
  keepText(paid_, c.paidText());
  rateLabel_->setText(c.rate().label());
  // A screen reader has to hear the same changing label that the caption shows.
  rate_->setAccessibleName(c.rate().label());
  {
    const QSignalBlocker blocker(currency_);
    currency_->setCurrentIndex(c.rate().currency() == MedicineCurrency::npr ? 0 : 1);
  }
  conversion_->setText(c.rate().conversionLine());

  reference_->setText(c.referenceText());
  postingDate_->setText(c.postingDateText());
  lines_->setText(c.receiptLinesText());
  total_->setText(c.totalText());
  outstanding_->setText(c.outstandingText());

  confirm_->setText(c.confirmLabel());
  confirm_->setEnabled(c.canConfirm());
  clear_->setEnabled(c.canClear());
  // Step 0 shows the entry panel with the review row, step 1 the summary with the final row. The
  // desktop must skip this block: its chips and review widgets are null, and its panels stay
  // visible together.
  if (mobile_) {
    const int step = c.step();
    chips_->setState(step, c.canReview());
    entryPanel_->setVisible(step == 0);
    summaryPanel_->setVisible(step == 1);
    reviewActions_->setVisible(step == 0);
    finalActions_->setVisible(step == 1);
    review_->setEnabled(c.canReview());
    cancelDraft_->setEnabled(c.canClear());
  }
}

// Refills the lists only when their source changed, as sync() runs after every change and the
// medicine list can be long. The selections are applied each time, since clearing a list loses
// them.
void PurchaseScreen::syncChoices() {
  const PurchaseController& c = *controller_;
  const std::shared_ptr<const PurchaseCatalogue>& catalogue = c.catalogue();
  // Catalogues are compared by address. Holding the shared pointer keeps the old one alive, so a
  // new catalogue cannot reuse its address and pass for the same. While there is no catalogue, the
  // supplier and medicine lists are left as they are.
  if (catalogue && catalogue != filledFrom_) {
    filledFrom_ = catalogue;
    const QSignalBlocker supplierBlocker(supplier_);
    supplier_->clear();
    // This row carries no id, which is how dataAt() turns it into "no supplier". The medicine list
    // gets no such row, because there the placeholder stands for nothing chosen.
    supplier_->addItem(QStringLiteral("No supplier"));
    for (const CatalogueChoice& entry : catalogue->suppliers()) supplier_->addItem(entry.label, entry.id);
    const QSignalBlocker medicineBlocker(medicine_);
    medicine_->clear();
    for (const CatalogueChoice& entry : catalogue->medicines()) medicine_->addItem(entry.label, entry.id);
  }
  // Batches depend on the medicine too. Going from one medicine to another within one snapshot
  // leaves the first comparison equal and makes the second differ, so this list alone is refilled.
  if (catalogue != batchesFilledFrom_ || c.medicineId() != batchesFilledFor_) {
    batchesFilledFrom_ = catalogue;
    batchesFilledFor_ = c.medicineId();
    const QSignalBlocker blocker(batch_);
    batch_->clear();
    batch_->addItem(QStringLiteral("New batch"));
    for (const MedicineBatch& entry : c.batchChoices()) batch_->addItem(entry.batchNumber, entry.id);
  }
  // An id that is missing falls back to row 0, "No supplier" or "New batch", but to -1 for the
  // medicine, so that its placeholder shows and no medicine is picked by accident.
  selectData(supplier_, c.shownSupplierId(), 0);
  selectData(medicine_, c.shownMedicineId(), -1);
  selectData(batch_, c.batchId(), 0);
}

// Builds a new table from cartRows() instead of patching the old one. The old table only leaves
// the layout here and stays alive until showRebuiltCart() receives it together with its successor.
void PurchaseScreen::rebuildCart() {
  VelTable* old = table_;
  if (old) cartHolder_->removeWidget(old);
  // Must be read before the list is cleared, because the focused button is looked up among the old
  // buttons.
  const int focusedLine = focusedButton(lineButtons_);
  lineButtons_.clear();
  const QStringList titles{
      QStringLiteral("Medicine / batch"), QStringLiteral("Supplier"), QStringLiteral("Qty"), QStringLiteral("Rate"),
      QStringLiteral("Amount"),           QStringLiteral("Actions")};
  QList<QList<QWidget*>> rows;
  const QList<PurchaseCartRow> cart = controller_->cartRows();
  for (qsizetype index = 0; index < cart.size(); ++index) {
    const PurchaseCartRow& line = cart.at(index);
    auto* edit = new QToolButton;
    edit->setIcon(lineIcon(QStringLiteral("edit_outlined"), 18, QColor::fromRgba(colors::secondary)));
    edit->setToolTip(QStringLiteral("Edit ") + line.batchNumber);
    edit->setAccessibleName(edit->toolTip());
    edit->setAutoRaise(true);
    auto* remove = new QToolButton;
    remove->setIcon(lineIcon(QStringLiteral("delete_outline"), 18, QColor::fromRgba(colors::error)));
    remove->setToolTip(QStringLiteral("Remove ") + line.batchNumber);
    remove->setAccessibleName(remove->toolTip());
    applyButtonStyle(remove, carveloDestructiveIconButtonStyle());
    connect(edit, &QToolButton::clicked, controller_, [this, index] { controller_->editLine(index); });
    connect(remove, &QToolButton::clicked, controller_, [this, index] { controller_->removeLine(index); });
    lineButtons_ << edit << remove;
    // Wide enough that a usual name and batch number take two lines at most.
    auto* item = new QLabel(line.item);
    item->setWordWrap(true);
    item->setMinimumWidth(kItemColumnWidth);
    rows.append({item, new QLabel(line.supplier), new QLabel(line.quantity), new QLabel(line.rate),
                 new QLabel(line.amount), rowOf({edit, remove}, 12)});
  }
  table_ = new VelTable(titles, rows, 660);
  table_->setObjectName(QStringLiteral("purchase-cart"));
  cartHolder_->addWidget(table_);
  // cartChanged leads here without a sync(), so the new buttons have to take over the busy state
  // themselves.
  for (QAbstractButton* lineButton : lineButtons_) lineButton->setEnabled(!controller_->isBusy());
  showRebuiltCart(old, table_, focusedLine, lineButtons_, add_, summaryPanel_, medicine_);
}

}  // namespace carvelo
