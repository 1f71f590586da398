/*
 * Lays out the expense entry card and the history card and keeps their widgets in step with the
 * screen controller and ExpenseForm. Typing goes into the controller's setters; its change signal
 * comes back to refresh, which brings fields, message and enabled state in line with the stored
 * values. The history table asks this view for the reverse buttons of its last column. A new
 * snapshot also moves the reference day of the date picker.
 */
#include "features/ledger/expenses_view.h"

#include "app/app_scope.h"
#include "features/ledger/expense_form.h"
#include "features/ledger/operations_controller.h"
#include "features/ledger/operations_parts.h"
#include "features/ledger/reverse_expense_dialog.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/paged_rows_model.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_date_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

ExpensesView::ExpensesView(OperationsController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), form_(new ExpenseForm(screen, this)) {
  setObjectName(QStringLiteral("expenses-mode"));
  form_->setAskReason([this] { return askReversalReason(this); });
  // The cards come before the connections and the first refresh, because refresh uses the widgets
  // they create without checking for null.
  stackCards(this, {buildForm(), buildHistory()});
  connect(&screen_, &OperationsController::changed, this, &ExpensesView::refresh);
  connect(&screen_, &OperationsController::snapshotChanged, this, &ExpensesView::followBusinessDay);
  connect(form_, &ExpenseForm::changed, this, &ExpensesView::refresh);
  refresh();
}

QWidget* ExpensesView::buildForm() {
  const CardColumn card = cardColumn(QStringLiteral("expense-form"));
  formCard_ = card.card;
  card.column->addWidget(headingWithHint(QStringLiteral("Record operating expense"), kExpenseHint));

  category_ = new QComboBox;
  category_->setObjectName(QStringLiteral("expense-category"));
  category_->addItems(kExpenseCategories);
  // QComboBox emits activated for a user's choice but not for setCurrentIndex, so refresh can set
  // the row without calling back into the form.
  connect(category_, &QComboBox::activated, this,
          [this](int row) { form_->setCategory(kExpenseCategories.value(row)); });
  card.column->addWidget(captionedField(QStringLiteral("Category"), category_));

  amount_ = boundField(card.column, QStringLiteral("Amount (NPR) *"), QStringLiteral("expense-amount"), screen_,
                       &OperationsController::setAmountText);
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

  // With no snapshot yet the picker starts on an invalid day; followBusinessDay sets the real one
  // when a snapshot arrives.
  const SnapshotPtr& shown = screen_.snapshot();
  date_ = new VelDateField(QStringLiteral("Expense date *"), shown ? shown->referenceDate().date() : QDate(), false);
  date_->setObjectName(QStringLiteral("expense-date"));
  // textChanged also fires when code sets the text. The loop back through refresh ends in the
  // controller, which ignores a text equal to the stored one.
  connect(date_->lineEdit(), &QLineEdit::textChanged, &screen_, &OperationsController::setDateText);
  card.column->addWidget(date_);

  description_ = boundField(card.column, QStringLiteral("Description *"), QStringLiteral("expense-description"),
                            screen_, &OperationsController::setReasonText, kExpenseDescriptionLimit);

  const FormEnd end = formEnd(card.column, QStringLiteral("Record expense"), QStringLiteral("expense-record"));
  message_ = end.message;
  record_ = end.button;
  connect(record_, &QPushButton::clicked, form_, &ExpenseForm::record);
  return card.card;
}

void ExpensesView::followBusinessDay() {
  // The picker is bounded by the business day, which a new snapshot may move.
  if (screen_.snapshot()) date_->setReferenceDay(screen_.snapshot()->referenceDate().date());
}

QWidget* ExpensesView::buildHistory() {
  const CardColumn card = cardColumn(QStringLiteral("expense-history"));
  card.column->addWidget(
      new SectionHeading(QStringLiteral("Expense history"), QStringLiteral("Filter / export"),
                         [this] { screen_.scope().routerProvider().go(QStringLiteral("/reports?view=expenses")); }));
  history_ = new PagedTable({QStringLiteral("Date"), QStringLiteral("Category / description"), QStringLiteral("Amount"),
                             QStringLiteral("Status / correction")},
                            form_->history(), [this](int row, int column) { return reverseButton(row, column); });
  card.column->addWidget(history_);
  return card.card;
}

// Null leaves the cell to the model's text: the first three columns, and the last one of a
// reversed expense, which shows its reason.
QWidget* ExpensesView::reverseButton(int row, int column) {
  if (column != 3) return nullptr;
  // The button keeps the position, not the row, since rows shift as expenses are added: position 3
  // is row 0 of 4 expenses but row 1 of 5.
  const int position = form_->positionAt(row);
  if (form_->reversal(position)) return nullptr;
  QPushButton* button =
      textButton(QStringLiteral("Reverse with reason"), [this, position] { form_->reverse(position); });
  applyButtonStyle(button, carveloDestructiveTextButtonStyle());
  // A page turned during a write gets new buttons, which must start disabled like the rest.
  button->setEnabled(!screen_.busy());
  // Buttons of earlier pages have become null pointers once deleted; dropping them here keeps the
  // list from growing with each page.
  reverseButtons_.removeAll(nullptr);
  reverseButtons_.append(button);
  return button;
}

// Runs on every change of the controller or the form, so it must give the same result when
// repeated.
void ExpensesView::refresh() {
  const bool editable = !screen_.busy();
  category_->setCurrentIndex(kExpenseCategories.indexOf(form_->category()));
  keepText(amount_, screen_.amountText());
  keepText(date_->lineEdit(), screen_.dateText());
  keepText(description_, screen_.reasonText());
  showMessage(message_, screen_.message());
  for (QWidget* control : std::initializer_list<QWidget*>{category_, amount_, date_, description_, record_}) {
    control->setEnabled(editable);
  }
  for (const QPointer<QPushButton>& button : reverseButtons_) {
    if (button) button->setEnabled(editable);
  }
  // Once the controls take input again.
  if (wasBusy_ && editable) refocusAfterSaving(formCard_, amount_);
  // Stored last, so the test above compares with the previous run: focus is handled once, on the
  // step from busy to idle.
  wasBusy_ = !editable;
}

}  // namespace carvelo
