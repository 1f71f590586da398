/*
 * Turns the operations screen's typed amount, date and description into ledger commands that
 * record or reverse an operating expense, and feeds the expense history. A new snapshot rebuilds
 * the reversal lookup and the history rows, then signals the view. Recording parses the inputs,
 * asks for a yes and submits; reversing asks for a reason and submits. Both take an operation key
 * from the screen's store and renew it in the success callback, so a retry after a failure carries
 * the same key.
 */
#include "features/ledger/expense_form.h"

#include "core/async/futures.h"
#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/calendar.h"
#include "core/support/medicine_text.h"
#include "features/ledger/operations_controller.h"
#include "features/shared/failure_sentences.h"
#include "ui/design_system/paged_rows_model.h"

#include <QDate>

namespace carvelo {

namespace {

const QString kExpensePrefix = QStringLiteral("expense");

QString reversalPrefix(int position) { return QStringLiteral("reverse-") + QString::number(position); }

}  // namespace

// Two checks: "2024-02-30" fails as no real day, and the comparison with recordDate refuses any
// text that parses but is not written as the ledger would write that day.
std::optional<DateTime> parseRecordDay(const QString& text) {
  const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!day.isValid()) return std::nullopt;
  const std::optional<DateTime> date = DateTime::of(DateTimeKind::utc, day.year(), day.month(), day.day());
  if (!date || recordDate(*date) != text) return std::nullopt;
  return date;
}

ExpenseForm::ExpenseForm(OperationsController& screen, QObject* parent)
    : QObject(parent), screen_(screen), history_(new PagedRowsModel(4, this)) {
  // The signal tells of later snapshots only, so the direct call below covers one the screen
  // already holds.
  connect(&screen_, &OperationsController::snapshotChanged, this, &ExpenseForm::showSnapshot);
  connect(&screen_, &OperationsController::draftCleared, this, &ExpenseForm::fillDate);
  showSnapshot();
}

// Fills an empty date only, so a typed day survives a new snapshot. Clearing the draft empties the
// date first and then signals, which brings the business day back through here.
void ExpenseForm::fillDate() {
  if (screen_.snapshot() && screen_.dateText().isEmpty())
    screen_.setDateText(recordDate(screen_.snapshot()->referenceDate()));
}

void ExpenseForm::showSnapshot() {
  const SnapshotPtr snapshot = screen_.snapshot();
  if (!snapshot) return;
  fillDate();
  reversals_.clear();
  for (const ExpenseReversal& reversal : snapshot->ledger().reversals()) {
    if (!reversals_.contains(reversal.expenseIndex)) reversals_.insert(reversal.expenseIndex, reversal.reason);
  }
  const qsizetype count = snapshot->expenses().size();
  // The lambda keeps its own snapshot pointer, so cells read the same expenses the row count was
  // taken from.
  history_->show(static_cast<int>(count), [this, snapshot](int row, int column) -> QString {
    const int position = positionAt(row);
    switch (column) {
      case 0:
        return recordDate(snapshot->expenses().at(position).date);
      case 1:
        return snapshot->ledger().expenseLabels().valueOr(QString::number(position),
                                                          QStringLiteral("Legacy operating expense"));
      case 2:
        return formatMoney(snapshot->expenses().at(position).amountMinor);
      default: {
        const std::optional<QString> reason = reversal(position);
        return reason ? QStringLiteral("Reversed \u00b7 ") + *reason : QString();
      }
    }
  });
  emit changed();
}

// With 4 expenses, row 0 is position 3 and row 3 is position 0.
int ExpenseForm::positionAt(int row) const { return history_->rowCount() - 1 - row; }

std::optional<QString> ExpenseForm::reversal(int position) const {
  const auto found = reversals_.constFind(position);
  return found == reversals_.cend() ? std::nullopt : std::optional<QString>(*found);
}

void ExpenseForm::setCategory(const QString& category) {
  if (screen_.busy() || category == category_ || !kExpenseCategories.contains(category)) return;
  category_ = category;
  emit changed();
}

QString ExpenseForm::operationKey() { return screen_.keys().key(kExpensePrefix); }

QString ExpenseForm::reversalKey(int position) { return screen_.keys().key(reversalPrefix(position)); }

void ExpenseForm::record() {
  if (screen_.busy()) return;
  std::int64_t amount = 0;
  try {
    amount = parseMoneyMinor(screen_.amountText(), QStringLiteral("amount"), kMaxLedgerBalanceMinor);
  } catch (...) {
    screen_.setMessage(refusalText(std::current_exception()));
    return;
  }
  const std::optional<DateTime> date = parseRecordDay(screen_.dateText());
  if (!date) {
    screen_.setMessage(kExpenseDateText);
    return;
  }
  // Built before the question is asked, so the values confirmed are the ones sent, whatever the
  // inputs hold by then.
  const RecordOperatingExpense command{operationKey(), category_, screen_.reasonText(), amount, *date};
  const QString body = QStringLiteral("Record %1 as an operating expense?").arg(formatMoney(amount));
  whenFinishedOn(this, screen_.confirm(QStringLiteral("Confirm expense?"), body),
                 [this, command](const QFuture<bool>& answer) {
                   if (!answeredYes(answer)) return;
                   // True empties the amount and description after a success; a failure leaves
                   // them for the retry.
                   screen_.submit(command, true, [this] { screen_.keys().renew(kExpensePrefix); });
                 });
}

void ExpenseForm::reverse(int position) {
  if (screen_.busy() || !askReason_) return;
  whenFinishedOn(this, askReason_(), [this, position](const QFuture<std::optional<QString>>& answer) {
    std::optional<QString> reason;
    // A dialog that ends without a result, or with an exception, leaves the reason empty, and
    // nothing is sent.
    try {
      if (answer.resultCount() > 0) reason = answer.result();
    } catch (...) {
    }
    if (!reason) return;
    // The key belongs to the position: retrying position 3 reuses "reverse-3", untouched by
    // reversals of other expenses. False leaves a half-typed expense in the form.
    const ReverseOperatingExpense command{reversalKey(position), position, *reason};
    screen_.submit(command, false, [this, position] { screen_.keys().renew(reversalPrefix(position)); });
  });
}

}  // namespace carvelo
