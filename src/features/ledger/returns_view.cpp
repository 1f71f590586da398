/*
 * Builds the return form and the return history as two cards and keeps their widgets in step with
 * the state behind them. Input flows from the widgets' signals into ReturnForm or
 * OperationsController; both answer with `changed`, and refresh() then copies their state back
 * into the widgets. The builders must run before the first refresh(), which uses the widgets they
 * create.
 */
#include "features/ledger/returns_view.h"

#include "app/app_scope.h"
#include "features/ledger/operations_controller.h"
#include "features/ledger/operations_parts.h"
#include "features/ledger/return_form.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_box.h"
#include "ui/design_system/paged_rows_model.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

// The form is made in the initializer list because both builders already need it: buildForm()
// takes its line choices and buildHistory() its history model.
ReturnsView::ReturnsView(OperationsController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), form_(new ReturnForm(screen, this)) {
  setObjectName(QStringLiteral("returns-mode"));
  stackCards(this, {buildForm(), buildHistory()});
  connect(&screen_, &OperationsController::changed, this, &ReturnsView::refresh);
  connect(form_, &ReturnForm::changed, this, &ReturnsView::refresh);
  // The two signals report later changes, so the state that exists already is read once here.
  refresh();
}

QWidget* ReturnsView::buildForm() {
  const CardColumn card = cardColumn(QStringLiteral("return-form"));
  formCard_ = card.card;
  card.column->addWidget(headingWithHint(QStringLiteral("Return against a confirmed transaction"), kReturnHint));

  customer_ = makeButton(QStringLiteral("Customer return"), ButtonKind::chip,
                         {.objectName = QStringLiteral("return-kind-customer")});
  supplier_ = makeButton(QStringLiteral("Supplier return"), ButtonKind::chip,
                         {.objectName = QStringLiteral("return-kind-supplier")});
  // The chips only pass the click on. The form holds the kind, and refresh() checks one chip and
  // unchecks the other from it.
  connect(customer_, &QPushButton::clicked, this, [this] { form_->chooseKind(PartyKind::customer); });
  connect(supplier_, &QPushButton::clicked, this, [this] { form_->chooseKind(PartyKind::supplier); });
  auto* chips = new QHBoxLayout;
  chips->addWidget(customer_);
  chips->addWidget(supplier_);
  chips->addStretch();
  card.column->addLayout(chips);

  // The history can hold hundreds of thousands of lines: the picker lists
  // what the search finds, a chunk at a time.
  lineSearch_ = new VelSearchField([this](const QString& text) { form_->setLineSearch(text); }, false,
                                   QStringLiteral("Search invoice, medicine or quantity"));
  lineSearch_->setObjectName(QStringLiteral("return-line-search"));
  lineSearch_->setAccessibleName(QStringLiteral("Search invoice lines"));
  card.column->addWidget(lineSearch_);
  line_ = choiceBox(form_->lineChoices(), QStringLiteral("return-line"));
  // `activated` fires for a choice by the user but not for setCurrentIndex(), so the row that
  // refresh() sets does not come back here as a new choice. The row is turned into a line id at
  // once, since rows change with the search.
  connect(line_, &QComboBox::activated, this,
          [this](int row) { form_->chooseLine(form_->lineChoices()->lineAt(row)); });
  card.column->addWidget(captionedField(QStringLiteral("Original confirmed invoice line"), line_));

  remaining_ = paragraphLabel(QString(), QStringLiteral("return-remaining"));
  fill_ = textButton(
      QStringLiteral("Full remaining return"), [this] { form_->fillRemaining(); }, QStringLiteral("return-fill"));
  auto* remainingRow = new QHBoxLayout;
  remainingRow->addWidget(remaining_, 1);
  remainingRow->addWidget(fill_);
  card.column->addLayout(remainingRow);

  // Quantity and reason are stored in the screen controller, not in the form, so refresh() reads
  // these two back from `screen_`.
  quantity_ = boundField(card.column, QStringLiteral("Return quantity (whole units) *"),
                         QStringLiteral("return-quantity"), screen_, &OperationsController::setAmountText);
  // The hint steers on-screen keyboards; it does not itself filter what is typed.
  quantity_->setInputMethodHints(Qt::ImhDigitsOnly);
  reason_ = boundField(card.column, QStringLiteral("Reason / condition *"), QStringLiteral("return-reason"), screen_,
                       &OperationsController::setReasonText, kReturnReasonLimit);

  restock_ = new QCheckBox(QStringLiteral("Eligible, undamaged goods: return to original batch"));
  restock_->setObjectName(QStringLiteral("return-restock"));
  // `toggled` fires for setChecked() too: when refresh() changes the box, setRestock() is called
  // with the value the form has just reported.
  connect(restock_, &QCheckBox::toggled, form_, &ReturnForm::setRestock);
  card.column->addWidget(restock_);

  const FormEnd end = formEnd(card.column, QStringLiteral("Review return"), QStringLiteral("return-review"));
  message_ = end.message;
  review_ = end.button;
  connect(review_, &QPushButton::clicked, form_, &ReturnForm::review);
  return card.card;
}

QWidget* ReturnsView::buildHistory() {
  const CardColumn card = cardColumn(QStringLiteral("return-history"));
  card.column->addWidget(
      new SectionHeading(QStringLiteral("Return history"), QStringLiteral("Filter / export"),
                         [this] { screen_.scope().routerProvider().go(QStringLiteral("/reports?view=returns")); }));
  noHistory_ = paragraphLabel(QStringLiteral("No returns recorded."), QStringLiteral("return-history-empty"));
  card.column->addWidget(noHistory_);
  // The table shows the form's own history model, so refresh() has no rows to copy and just
  // switches between the table and the empty note.
  history_ = new PagedTable({QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Quantity"),
                             QStringLiteral("Value"), QStringLiteral("Cash refund"), QStringLiteral("Disposition")},
                            form_->history());
  card.column->addWidget(history_);
  return card.card;
}

// Copies the whole state into the widgets on each change of the form or the screen, without
// tracking what changed.
void ReturnsView::refresh() {
  const bool editable = !screen_.busy();
  const bool customer = form_->kind() == PartyKind::customer;
  customer_->setChecked(customer);
  supplier_->setChecked(!customer);

  // The row is -1 when no line is chosen, or when the chosen one is not among the rows fetched for
  // the current search. The box then shows its placeholder, which carries the chosen line's text,
  // so narrowing the search does not make the choice look lost.
  const int row = form_->lineChoices()->rowOf(form_->selectedLine());
  const QString chosen = form_->selectedLineText();
  line_->setPlaceholderText(chosen.isEmpty() ? QStringLiteral("Choose an invoice line") : chosen);
  if (line_->currentIndex() != row) line_->setCurrentIndex(row);

  const QString remaining = form_->remainingText();
  remaining_->setText(remaining);
  remaining_->setVisible(!remaining.isEmpty());
  fill_->setVisible(!remaining.isEmpty());
  fill_->setEnabled(form_->canFillRemaining());

  keepText(quantity_, screen_.amountText());
  keepText(reason_, screen_.reasonText());
  // A supplier return has no restock choice, so the box is hidden, but it still mirrors the form's
  // value.
  restock_->setVisible(customer);
  restock_->setChecked(form_->restock());
  showMessage(message_, screen_.message());
  // These are locked while the screen is busy. `fill_` is left out because canFillRemaining() has
  // already decided its state above.
  for (QWidget* control : std::initializer_list<QWidget*>{customer_, supplier_, lineSearch_, line_, quantity_, reason_,
                                                          restock_, review_}) {
    control->setEnabled(editable);
  }

  const bool any = form_->hasHistory();
  noHistory_->setVisible(!any);
  history_->setVisible(any);
  // Once the controls take input again.
  if (wasBusy_ && editable) refocusAfterSaving(formCard_, quantity_);
  // Must come after the test above, which needs the previous value. A save gives busy, then not
  // busy: the second refresh() finds wasBusy_ true and moves the focus, and the one after finds it
  // false and leaves the focus where the user put it.
  wasBusy_ = !editable;
}

}  // namespace carvelo
