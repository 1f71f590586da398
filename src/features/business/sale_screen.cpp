/*
 * Lays out the sale form and the page shown after confirmation, and keeps both in step with the
 * controller. What the user types or picks goes to the controller, whose signals come back to
 * three methods: showChoices() refills the lists, showCart() rebuilds the table and showState()
 * sets texts, visibility and what is enabled. The widgets decide nothing about the sale
 * themselves. showState() looks up rows in the choice models, so these need the current catalogue
 * before it runs.
 */
#include "features/business/sale_screen.h"

#include "app/app_scope.h"
#include "core/formatting/money.h"
#include "features/business/discard_business_draft.h"
#include "features/business/sale_choice_models.h"
#include "features/business/sale_controller.h"
#include "features/business/trade_page_parts.h"
#include "features/shared/business_workspace.h"
#include "features/shared/hosted_confirmations_controller.h"
#include "features/shared/hosted_confirmations_panel.h"
#include "features/shared/party_editor.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_box.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"
#include "ui/design_system/vel_table.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QLineEdit* field(const QString& text, const QString& objectName) {
  auto* made = new QLineEdit(text);
  made->setObjectName(objectName);
  return made;
}

}  // namespace

// Creates the controller first, because the build methods read its texts and connect to it. The
// dialogs and the snack bar are given to it as callbacks, which keeps it free of widgets.
SaleScreen::SaleScreen(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      controller_(new SaleController(scope, this)),
      customers_(new SaleCustomerChoices(this)),
      medicines_(new SaleMedicineChoices(this)),
      mobile_(scope.mobilePresentationProvider()) {
  setObjectName(QStringLiteral("sale-screen"));
  controller_->setEditLine([this](const CartLineRequest& line) { return editCartLine(this, line); });
  controller_->setRegisterCustomer([this, &scope](const SnapshotPtr& snapshot) {
    return showPartyEditor(this, scope, PartyKind::customer, snapshot, std::nullopt);
  });
  controller_->setConfirmDiscard([this] { return confirmDiscardBusinessDraft(this); });
  controller_->setShowMessage([this](const QString& text) { SnackBar::show(this, text); });

  // Both pages sit in one layout. showState() tells flow_ which of them applies, so switching does
  // not rebuild the form.
  auto* views = new QWidget;
  auto* stack = new QVBoxLayout(views);
  stack->setContentsMargins(0, 0, 0, 0);
  flow_.draft = buildEntry();
  flow_.confirmed = buildConfirmed();
  stack->addWidget(flow_.draft);
  stack->addWidget(flow_.confirmed);
  workspace_ =
      new BusinessWorkspace(scope, controller_->title(), QStringLiteral("Add items, then confirm the sale."), views,
                            [this](const SnapshotPtr& snapshot) { controller_->showSnapshot(snapshot); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(workspace_);

  // Connected only after the widgets exist, since the handlers use them without checks. The three
  // direct calls then show the first state, including a snapshot taken over while the workspace
  // was being built.
  connect(controller_, &SaleController::choicesChanged, this, &SaleScreen::showChoices);
  connect(controller_, &SaleController::cartChanged, this, &SaleScreen::showCart);
  connect(controller_, &SaleController::changed, this, &SaleScreen::showState);
  showChoices();
  showCart();
  showState();
}

// Stacks the links, the two cards, the buttons and the stored confirmations. Some widgets depend
// on the mode: the step chips and the review and cancel buttons belong to the mobile form, the
// draft button to hosted sales.
QWidget* SaleScreen::buildEntry() {
  auto* entry = new QWidget;
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  column->addWidget(paragraphLabel(controller_->hosted()
                                       ? QStringLiteral("The invoice is ready once the sale is confirmed.")
                                       : QStringLiteral("Choose a customer or type a walk-in name.")));
  auto* links = new QHBoxLayout;
  auto* returns = makeButton(QStringLiteral("Sales / purchase returns"), ButtonKind::outlined);
  auto* history = makeButton(QStringLiteral("Sales history"), ButtonKind::outlined);
  auto* customers = makeButton(QStringLiteral("Customers"), ButtonKind::text);
  connect(returns, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/returns")); });
  connect(history, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/reports")); });
  connect(customers, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/customers")); });
  for (QPushButton* link : {returns, history, customers}) links->addWidget(link);
  links->addStretch();
  column->addLayout(links);

  itemsCard_ = buildItemsCard();
  // customerChoice_ is made by buildItemsCard(), so this has to follow that call.
  flow_.firstField = customerChoice_;
  summaryCard_ = buildSummaryCard();
  if (mobile_) {
    chips_ = new StepChips(QStringLiteral("1. Items"), QStringLiteral("2. Checkout"));
    connect(chips_, &StepChips::stepChosen, controller_, &SaleController::setMobileStep);
  }
  column->addWidget(tradePanels(itemsCard_, summaryCard_, chips_));

  auto* buttons = new QWidget;
  auto* actions = new QHBoxLayout(buttons);
  actions->setContentsMargins(0, 0, 0, 0);
  confirm_ = makeButton(QString(), ButtonKind::filled, {.objectName = QStringLiteral("sale-confirm")});
  // Through a lambda, because clicked carries a bool that a direct connection would pass to
  // confirm() as saveDraft. Here the default, false, applies.
  connect(confirm_, &QPushButton::clicked, this, [this] { controller_->confirm(); });
  actions->addWidget(confirm_);
  // Made only for hosted sales, so showState() tests the pointer before using it.
  if (controller_->hosted()) {
    saveDraft_ = makeButton(QStringLiteral("Save Draft"), ButtonKind::outlined,
                            {.objectName = QStringLiteral("sale-save-draft")});
    connect(saveDraft_, &QPushButton::clicked, this, [this] { controller_->confirm(true); });
    actions->addWidget(saveDraft_);
  }
  clear_ = makeButton(QStringLiteral("Clear / cancel draft"), ButtonKind::outlined,
                      {.objectName = QStringLiteral("sale-clear")});
  applyButtonStyle(clear_, carveloDestructiveOutlinedButtonStyle());
  connect(clear_, &QPushButton::clicked, controller_, &SaleController::clear);
  actions->addWidget(clear_);
  // On mobile these two stand in for the confirm and clear buttons during the items step;
  // showState() shows one set or the other.
  if (mobile_) {
    review_ = makeButton(QStringLiteral("Review sale"), ButtonKind::filled,
                         {.objectName = QStringLiteral("sale-review"), .icon = QStringLiteral("arrow_forward")});
    connect(review_, &QPushButton::clicked, this, [this] {
      // The items card is about to be hidden, so a field in it gives up the focus first.
      if (QWidget* focused = focusWidget()) focused->clearFocus();
      controller_->setMobileStep(1);
    });
    cancel_ =
        makeButton(QStringLiteral("Cancel draft"), ButtonKind::outlined, {.objectName = QStringLiteral("sale-cancel")});
    // Does the same as the clear button, which is visible only in the checkout step.
    connect(cancel_, &QPushButton::clicked, controller_, &SaleController::clear);
    actions->addWidget(review_);
    actions->addWidget(cancel_);
  }
  actions->addStretch();
  column->addWidget(flow_.withNotices(buttons));

  // It reads the list again on every new snapshot itself. Below the form,
  // it comes and opens without moving a field.
  confirmations_ = HostedConfirmationsPanel::ofScope(scope_);
  if (confirmations_) {
    // A stored draft is changed in this form.
    confirmations_->controller().setEditDraft(
        [controller = controller_](const CreateSaleCommand& draft) { controller->openDraft(draft); });
    // A sale confirmed from the list: a refusal the form shows of an earlier one no longer stands.
    connect(&confirmations_->controller(), &HostedConfirmationsController::saleConfirmed, controller_,
            &SaleController::noteSaleConfirmed);
    column->addWidget(confirmations_);
  }
  column->addStretch();
  return entry;
}

// Fills the card where a sale is put together: customer, medicine, amounts and the cart below
// them. The inputs report only to the controller, and their contents are set again by showState().
QWidget* SaleScreen::buildItemsCard() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  customerChoice_ = choiceBox(customers_, QStringLiteral("sale-customer"));
  // activated fires only when the user picks a row, not on setCurrentIndex(). The show methods can
  // therefore set the row without calling back into the controller.
  connect(customerChoice_, &QComboBox::activated, this,
          [this](int row) { controller_->chooseCustomer(customers_->customerAt(row)); });
  column->addWidget(captionedField(QStringLiteral("Customer"), customerChoice_));

  customerText_ = field(controller_->customerText(), QStringLiteral("sale-customer-text"));
  // textEdited, unlike textChanged, is not sent for setText(), so a text that showState() puts in
  // does not come back as input.
  connect(customerText_, &QLineEdit::textEdited, controller_, &SaleController::setCustomerText);
  column->addWidget(captionedField(QStringLiteral("Customer display text"), customerText_));

  registerCustomer_ =
      makeButton(QStringLiteral("Register customer without leaving sale"), ButtonKind::text,
                 {.objectName = QStringLiteral("sale-register-customer"), .icon = QStringLiteral("person_add_alt")});
  connect(registerCustomer_, &QPushButton::clicked, controller_, &SaleController::registerCustomer);
  column->addWidget(registerCustomer_, 0, Qt::AlignLeft);

  search_ = new VelSearchField([this](const QString& text) { controller_->setSearchText(text); }, false,
                               QStringLiteral("Search medicine"));
  search_->setObjectName(QStringLiteral("sale-search"));
  search_->setAccessibleName(QStringLiteral("Search medicine"));
  column->addWidget(search_);

  medicineChoice_ = choiceBox(medicines_, QStringLiteral("sale-medicine"));
  // Shown while the current index is -1, which is what rowOf() returns when no listed medicine is
  // chosen.
  medicineChoice_->setPlaceholderText(QStringLiteral("Choose a medicine"));
  // The row counts within the filtered list, so the model has to translate it into an id; the
  // controller never sees row numbers of the medicines.
  connect(medicineChoice_, &QComboBox::activated, this,
          [this](int row) { controller_->chooseMedicine(medicines_->medicineAt(row)); });
  column->addWidget(captionedField(QStringLiteral("Medicine"), medicineChoice_));

  availability_ = new QLabel;
  availability_->setObjectName(QStringLiteral("sale-availability"));
  applyTextStyle(availability_, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  // Its line stays while hidden, so the fields below keep their place as a medicine is chosen.
  availability_->setMinimumHeight(availability_->fontMetrics().height());
  QSizePolicy keep = availability_->sizePolicy();
  // Without this the layout would close the gap whenever showState() hides the label.
  keep.setRetainSizeWhenHidden(true);
  availability_->setSizePolicy(keep);
  column->addWidget(availability_);

  quantity_ = field(controller_->quantityText(), QStringLiteral("sale-quantity"));
  // A hint only suits the on-screen keyboard and does not restrict what can be entered. The
  // controller's parsing decides whether the text is a valid quantity.
  quantity_->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(quantity_, &QLineEdit::textEdited, controller_, &SaleController::setQuantityText);
  rate_ = field(controller_->rateText(), QStringLiteral("sale-rate"));
  rate_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(rate_, &QLineEdit::textEdited, controller_, &SaleController::setRateText);
  auto* amounts = new QHBoxLayout;
  amounts->addWidget(captionedField(QStringLiteral("Quantity"), quantity_));
  amounts->addWidget(captionedField(QStringLiteral("Rate (NPR)"), rate_));
  column->addLayout(amounts);
  // Enter in either field adds the item just as the button does, with the same checks in the
  // controller.
  for (QLineEdit* edit : {quantity_, rate_})
    connect(edit, &QLineEdit::returnPressed, controller_, &SaleController::add);

  add_ = makeButton(QStringLiteral("Add item"), ButtonKind::filled,
                    {.objectName = QStringLiteral("sale-add"), .icon = QStringLiteral("add")});
  connect(add_, &QPushButton::clicked, controller_, &SaleController::add);
  column->addWidget(add_, 0, Qt::AlignLeft);

  // Holds only the cart table. showCart() adds a new one here on each rebuild, which keeps its
  // place at the bottom of the card.
  cartBox_ = new QVBoxLayout;
  cartBox_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(cartBox_);
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// The labels are created empty and get their texts in showState(). Only the discount and the
// payment are inputs, and an edit in either brings the totals up to date through the changed
// signal.
QWidget* SaleScreen::buildSummaryCard() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(subheadingLabel(QStringLiteral("Sale Summary")));
  invoice_ = paragraphLabel(QString(), QStringLiteral("sale-invoice"));
  postingDate_ = paragraphLabel(QString());
  items_ = paragraphLabel(QString());
  column->addWidget(invoice_);
  column->addWidget(postingDate_);
  column->addWidget(items_);
  column->addWidget(dividerLine());
  subtotal_ = paragraphLabel(QString(), QStringLiteral("sale-subtotal"));
  column->addWidget(subtotal_);

  // Takes a percentage, not an amount: "12.50" means 12.5% of the subtotal.
  discount_ = field(controller_->discountText(), QStringLiteral("sale-discount"));
  discount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(discount_, &QLineEdit::textEdited, controller_, &SaleController::setDiscountText);
  column->addWidget(captionedField(QStringLiteral("Discount (%)"), discount_));

  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("live-total"));
  applyTextStyle(total_, textStyle(TextRole::titleMedium));
  words_ = paragraphLabel(QString(), QStringLiteral("sale-words"));
  applyTextStyle(words_, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  column->addWidget(total_);
  column->addWidget(words_);

  paid_ = field(controller_->paidText(), QStringLiteral("sale-paid"));
  paid_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(paid_, &QLineEdit::textEdited, controller_, &SaleController::setPaidText);
  column->addWidget(captionedField(QStringLiteral("Amount paid (NPR)"), paid_));
  outstanding_ = paragraphLabel(QString(), QStringLiteral("sale-outstanding"));
  status_ = paragraphLabel(QString(), QStringLiteral("sale-status"));
  column->addWidget(outstanding_);
  column->addWidget(status_);
  column->addWidget(
      new InfoHint(QStringLiteral("Confirmation allocates sellable stock using FEFO. The confirmed invoice "
                                  "can then be previewed, saved as PDF or printed.")),
      0, Qt::AlignLeft);
  column->addStretch();
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// Builds the page shown while the controller has a summary. Starting a new sale clears that
// summary, which brings the form back.
QWidget* SaleScreen::buildConfirmed() {
  summary_ = new QLabel;
  openInvoice_ =
      makeButton(QStringLiteral("Open confirmed invoice"), ButtonKind::filled,
                 {.objectName = QStringLiteral("sale-open-invoice"), .icon = QStringLiteral("receipt_long_outlined")});
  auto* next = makeButton(QStringLiteral("New Sale"), ButtonKind::outlined,
                          {.objectName = QStringLiteral("sale-new"), .icon = QStringLiteral("add")});
  auto* history = makeButton(QStringLiteral("Sales history"), ButtonKind::text);
  connect(openInvoice_, &QPushButton::clicked, this, [this] {
    // The id is missing when the confirmed sale was not found in the reloaded snapshot.
    // showState() disables the button then, and the test keeps the dereference valid in any case.
    if (controller_->confirmedSaleId()) controller_->go(SaleController::invoicePath(*controller_->confirmedSaleId()));
  });
  connect(next, &QPushButton::clicked, controller_, &SaleController::newSale);
  connect(history, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/reports?view=sales")); });
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(confirmedCard(summary_, {openInvoice_, next, history}));
  column->addStretch();
  return page;
}

// Gives both models the current catalogue and then selects the rows again, because row numbers
// from before the refill no longer apply. A medicine in eighth place in the catalogue can be row 0
// once a search leaves only that one.
void SaleScreen::showChoices() {
  const SaleCatalogue* catalogue = &controller_->catalogue();
  // The pointer belongs to the controller, which replaces its catalogue with a new snapshot. The
  // models must be given the new one each time and must not keep an old one.
  customers_->setCatalogue(catalogue);
  customerChoice_->setCurrentIndex(customers_->rowOf(controller_->selectedCustomer()));
  // Filter first, then look up: rowOf() answers for the rows this call has just picked.
  medicines_->show(catalogue, controller_->searchText());
  medicineChoice_->setCurrentIndex(medicines_->rowOf(controller_->selectedMedicine()));
}

// Builds a new table for the whole cart instead of changing single rows. That keeps the indexes
// held by the buttons right, since the controller signals a cart change after each change to its
// lines.
void SaleScreen::showCart() {
  QWidget* old = cart_;
  // Read before the list is emptied, so that the focus can be placed again among the new buttons.
  const int focusedAction = focusedButton(cartActions_);
  cartActions_.clear();
  QList<QList<QWidget*>> rows;
  const QList<SaleItem>& cart = controller_->cart();
  for (int i = 0; i < cart.size(); ++i) {
    const SaleItem& line = cart.at(i);
    auto* edit = new QPushButton;
    setButtonKind(edit, ButtonKind::text);
    setButtonIcon(edit, QStringLiteral("edit_outlined"));
    edit->setToolTip(QStringLiteral("Edit ") + line.medicineId);
    edit->setAccessibleName(edit->toolTip());
    // Captures the position, not the item. It stays valid because a change to the cart replaces
    // these buttons; the controller checks the range as well.
    connect(edit, &QPushButton::clicked, this, [this, i] { controller_->editLine(i); });
    auto* remove = new QPushButton;
    setButtonKind(remove, ButtonKind::text);
    applyButtonStyle(remove, carveloDestructiveIconButtonStyle());
    setButtonIcon(remove, QStringLiteral("delete_outline"));
    remove->setToolTip(QStringLiteral("Remove ") + line.medicineId);
    remove->setAccessibleName(remove->toolTip());
    connect(remove, &QPushButton::clicked, this, [this, i] { controller_->removeLine(i); });
    // Two entries for each line, edit before remove: line i has positions 2 * i and 2 * i + 1, so
    // position 3 is the remove button of the second line. The order must stay the same across
    // rebuilds for a remembered focus position to mean the same action.
    cartActions_ << edit << remove;
    auto* actions = new QWidget;
    auto* pair = new QHBoxLayout(actions);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->addWidget(edit);
    pair->addWidget(remove);
    pair->addStretch();
    // Prices are in minor units until formatMoney() turns them into text; 3 units at 1250 make an
    // amount of 3750. The cells follow the order of the column titles below.
    rows.append({new QLabel(controller_->medicineName(line.medicineId)), new QLabel(QString::number(line.quantity)),
                 new QLabel(formatMoney(line.unitPriceMinor)),
                 new QLabel(formatMoney(line.quantity * line.unitPriceMinor)), actions});
  }
  cart_ = new VelTable({QStringLiteral("Medicine"), QStringLiteral("Qty"), QStringLiteral("Rate"),
                        QStringLiteral("Amount"), QStringLiteral("Actions")},
                       rows, 480);
  cart_->setObjectName(QStringLiteral("sale-cart"));
  cartBox_->addWidget(cart_);
  // Gets the old table along with the new one and the remembered focus position, plus other
  // widgets of the form that remain when the cart has no buttons left.
  showRebuiltCart(old, cart_, focusedAction, cartActions_, add_, summaryCard_, search_);
  // The new buttons start out enabled, so the state has to be applied again in case the form is
  // locked.
  showState();
}

// Sets everything that depends on the controller's state, apart from the contents of the lists and
// the table. It can run at any time after construction and as often as needed, since it only
// copies values out of the controller.
void SaleScreen::showState() {
  const SaleController& sale = *controller_;
  // The summary doubles as the flag for the confirmed page: the controller fills it on success and
  // empties it when a draft is started.
  const bool confirmed = !sale.summary().isEmpty();
  workspace_->header()->setTitle(sale.title());
  summary_->setText(sale.summary());
  openInvoice_->setEnabled(sale.confirmedSaleId().has_value());
  // False during a save and also while a prepared command waits for a retry. The fields stay
  // locked then, so the form keeps showing what the retry will send.
  const bool editable = !sale.busy();
  flow_.show(confirmed, sale.queuedNotice(), sale.error(), !editable);
  // The texts come back from the controller because it changes some itself, such as the rate when
  // a medicine is chosen, or all of them when a new draft starts.
  keepText(customerText_, sale.customerText());
  keepText(search_, sale.searchText());
  keepText(quantity_, sale.quantityText());
  keepText(rate_, sale.rateText());
  keepText(discount_, sale.discountText());
  keepText(paid_, sale.paidText());
  for (QWidget* control : std::initializer_list<QWidget*>{customerChoice_, registerCustomer_, search_, medicineChoice_,
                                                          quantity_, rate_, add_, discount_, paid_}) {
    control->setEnabled(editable);
  }
  for (QAbstractButton* action : cartActions_) action->setEnabled(editable);
  // Free text is for walk-in sales only, matching setCustomerText(), which ignores input while a
  // customer is chosen.
  customerText_->setEnabled(editable && !sale.selectedCustomer());
  // Brings the box back to the controller's choice where the two differ. An unknown or missing
  // customer maps to row 0, the walk-in entry.
  if (customerChoice_->currentIndex() != customers_->rowOf(sale.selectedCustomer())) {
    customerChoice_->setCurrentIndex(customers_->rowOf(sale.selectedCustomer()));
  }
  // Choosing a medicine sends only the changed signal, so the row is compared here too and not
  // just in showChoices().
  if (medicineChoice_->currentIndex() != medicines_->rowOf(sale.selectedMedicine())) {
    medicineChoice_->setCurrentIndex(medicines_->rowOf(sale.selectedMedicine()));
  }
  availability_->setText(sale.availabilityText());
  availability_->setVisible(sale.selectedMedicine().has_value());

  invoice_->setText(sale.invoiceText());
  postingDate_->setText(sale.postingDateText());
  items_->setText(QStringLiteral("Items: ") + QString::number(sale.cart().size()));
  subtotal_->setText(QStringLiteral("Subtotal: ") + formatMoney(sale.subtotal()));
  total_->setText(QStringLiteral("Total: ") + formatMoney(sale.total()));
  words_->setText(nprAmountInWords(sale.total()));
  outstanding_->setText(sale.outstandingText());
  status_->setText(QStringLiteral("Payment status: ") + sale.paymentStatus());

  confirm_->setText(sale.confirmLabel());
  // Looks at saving and the cart but not at a prepared command, so the button stays usable for a
  // retry while the fields are locked.
  confirm_->setEnabled(sale.canConfirm());
  if (saveDraft_) saveDraft_->setEnabled(sale.canConfirm());
  // Stays available after a failed confirmation, as the way to give up a locked draft.
  clear_->setEnabled(!sale.isSaving());
  if (mobile_) {
    // Step 0 shows the items card with review and cancel, step 1 the summary card with confirm,
    // clear and, for hosted sales, the draft button. Outside the mobile form both cards and their
    // buttons stay visible.
    const bool checkout = sale.mobileStep() == 1;
    chips_->setState(sale.mobileStep(), !sale.cart().isEmpty());
    itemsCard_->setVisible(!checkout);
    summaryCard_->setVisible(checkout);
    for (QWidget* action : std::initializer_list<QWidget*>{confirm_, clear_}) action->setVisible(checkout);
    if (saveDraft_) saveDraft_->setVisible(checkout);
    review_->setVisible(!checkout);
    cancel_->setVisible(!checkout);
    // Follows the controller's rule that the checkout step cannot be entered with an empty cart.
    review_->setEnabled(!sale.cart().isEmpty());
    cancel_->setEnabled(!sale.isSaving());
  }
}

}  // namespace carvelo
