/*
 * Holds the draft of one return and the history of past ones. A snapshot or a change of kind
 * replaces the line catalogue, from which the picker's rows, the selected line and its remaining
 * quantity are read. review() checks the draft, shows a quote for confirmation and submits the
 * command. The quantity and the reason live in the controller, while the kind, line and restock
 * flag live here. While the controller is busy, that kind, line and flag cannot be changed.
 */
#include "features/ledger/return_form.h"

#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/calendar.h"
#include "features/ledger/operations_controller.h"
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

namespace {

// One prefix serves the whole mode, as there is a single draft at a time.
const QString kReturnPrefix = QStringLiteral("return");

QString returnType(const LedgerReturn& taken) {
  return taken.kind == PartyKind::customer ? QStringLiteral("Sales return") : QStringLiteral("Purchase return");
}

QString disposition(const LedgerReturn& taken) {
  // The kind is tested first because review() sends restock_ as it stands for supplier returns
  // too, where the flag has no bearing on this text.
  if (taken.kind == PartyKind::supplier) return QStringLiteral("Returned to supplier");
  return taken.restocked ? QStringLiteral("Restocked") : QStringLiteral("Not restocked / disposed");
}

// A whole number typed in decimal, blanks around it ignored.
std::optional<std::int64_t> wholeNumber(const QString& text) {
  bool ok = false;
  // Base 10 is fixed, so " 12 " gives 12 and "010" gives 10, while "0x10", "2.5", an empty text or
  // a number beyond 64 bits gives nothing. "-3" does parse and is left to review() to refuse.
  const qlonglong value = text.trimmed().toLongLong(&ok, 10);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

ReturnForm::ReturnForm(OperationsController& screen, QObject* parent)
    : QObject(parent), screen_(screen), choices_(new ReturnLineChoices(this)), history_(new PagedRowsModel(6, this)) {
  connect(&screen_, &OperationsController::snapshotChanged, this, &ReturnForm::showSnapshot);
  // Only the line is dropped; the kind, the restock flag and the picker's search stay for the next
  // return.
  connect(&screen_, &OperationsController::draftCleared, this, [this] {
    lineId_.reset();
    emit changed();
  });
  showSnapshot();
}

ReturnForm::~ReturnForm() = default;

const ReturnLineCatalogue* ReturnForm::catalogue() {
  // Stays null while there is no snapshot. The const readers below cannot build the catalogue and
  // treat a null one as no selection.
  if (!catalogue_ && screen_.snapshot()) catalogue_ = std::make_unique<ReturnLineCatalogue>(screen_.snapshot(), kind_);
  return catalogue_.get();
}

void ReturnForm::showSnapshot() {
  // The old catalogue belongs to the previous snapshot. lineId_ is kept and looked up again by id,
  // so a line that is gone or no longer confirmed simply stops resolving.
  catalogue_.reset();
  const SnapshotPtr snapshot = screen_.snapshot();
  if (!snapshot) return;
  const auto& returns = snapshot->ledger().returns();
  const qsizetype count = returns.size();
  // The lambda keeps the snapshot it was made with, so the row count and the rows read later come
  // from the same one.
  history_->show(static_cast<int>(count), [snapshot, count](int row, int column) -> QString {
    // Rows run backwards through the stored returns: with 3 of them, row 0 reads index 2 and row 2
    // reads index 0.
    const LedgerReturn& taken = snapshot->ledger().returns().at(count - 1 - row);
    switch (column) {
      case 0:
        return recordDate(taken.date);
      case 1:
        return returnType(taken);
      case 2:
        return QString::number(taken.quantity);
      case 3:
        return formatMoney(taken.amountMinor);
      case 4:
        return formatMoney(taken.cashMinor);
      default:
        return disposition(taken);
    }
  });
  showChoices();
}

void ReturnForm::showChoices() {
  choices_->show(catalogue(), lineSearch_);
  emit changed();
}

bool ReturnForm::hasHistory() const { return history_->rowCount() > 0; }

void ReturnForm::chooseKind(PartyKind kind) {
  if (screen_.busy()) return;
  lineId_.reset();
  // Another kind or line makes a different return, so it must not go out under the key of the
  // earlier draft.
  screen_.keys().renew(kReturnPrefix);
  if (kind != kind_) {
    kind_ = kind;
    catalogue_.reset();
    // The picker still points at the catalogue just freed, so it has to be given the new one at
    // once.
    showChoices();
    return;
  }
  emit changed();
}

void ReturnForm::chooseLine(const QString& lineId) {
  if (screen_.busy() || lineId_ == lineId) return;
  lineId_ = lineId;
  screen_.keys().renew(kReturnPrefix);
  emit changed();
}

void ReturnForm::setRestock(bool restock) {
  if (screen_.busy() || restock_ == restock) return;
  restock_ = restock;
  emit changed();
}

void ReturnForm::setLineSearch(const QString& text) {
  if (lineSearch_ == text) return;
  lineSearch_ = text;
  showChoices();
}

const TransactionLine* ReturnForm::selected() {
  const ReturnLineCatalogue* lines = catalogue();
  return lines && lineId_ ? lines->find(*lineId_) : nullptr;
}

QString ReturnForm::selectedLineText() const {
  if (!lineId_ || !catalogue_) return {};
  const TransactionLine* line = catalogue_->find(*lineId_);
  return line ? catalogue_->textOf(*line) : QString();
}

// Nothing means no eligible line is selected; 0 means the line is there but fully returned.
std::optional<std::int64_t> ReturnForm::remaining() const {
  if (!lineId_ || !catalogue_) return std::nullopt;
  const TransactionLine* line = catalogue_->find(*lineId_);
  if (!line) return std::nullopt;
  return catalogue_->remaining(*line);
}

QString ReturnForm::remainingText() const {
  const std::optional<std::int64_t> left = remaining();
  return left ? QStringLiteral("%1 returnable against this line.")
                    .arg(countText(*left, QStringLiteral("unit remains"), QStringLiteral("units remain")))
              : QString();
}

bool ReturnForm::canFillRemaining() const {
  const std::optional<std::int64_t> left = remaining();
  return !screen_.busy() && left && *left >= 1;
}

void ReturnForm::fillRemaining() {
  if (!canFillRemaining()) return;
  screen_.setAmountText(QString::number(*remaining()));
}

QString ReturnForm::operationKey() { return screen_.keys().key(kReturnPrefix); }

void ReturnForm::review() {
  if (screen_.busy()) return;
  const std::optional<std::int64_t> quantity = wholeNumber(screen_.amountText());
  // Checked before the line lookup, so a missing line and a bad quantity share one message.
  if (!quantity || *quantity < 1 || !lineId_) {
    screen_.setMessage(kReturnEntryText);
    return;
  }
  const TransactionLine* line = selected();
  // selected() builds the catalogue if needed, so catalogue_ is set whenever line is. A line of 10
  // with 4 returned leaves 6, so 7 is refused; a line that no longer resolves counts as 0 left.
  const std::int64_t left = line ? catalogue_->remaining(*line) : 0;
  if (!line || *quantity > left) {
    screen_.setMessage(QStringLiteral("Only %1 returnable.")
                           .arg(countText(left, QStringLiteral("unit remains"), QStringLiteral("units remain"))));
    return;
  }

  const ReturnQuote quote(*screen_.snapshot(), *line, kind_, *quantity);
  const bool customer = kind_ == PartyKind::customer;
  const QString stock = !customer  ? QStringLiteral("Physical stock will decrease.")
                        : restock_ ? QStringLiteral("Eligible stock returns to the original batch.")
                                   : QStringLiteral("Goods are disposed; sellable stock will not increase.");
  const QString body = QStringLiteral("Return %1 for %2. Balance credit: %3. Cash %4: %5. %6")
                           .arg(countText(*quantity, QStringLiteral("unit"), QStringLiteral("units")),
                                formatMoney(quote.amountMinor()), formatMoney(quote.creditMinor()),
                                customer ? QStringLiteral("refund to customer") : QStringLiteral("refund received"),
                                formatMoney(quote.cashMinor()), stock);
  // The command is fixed before the question is asked, so what gets recorded is what the dialog
  // described, even if the inputs change while it is open.
  const ProcessReturn command{operationKey(), *lineId_, screen_.reasonText(), kind_, *quantity, restock_};
  whenFinishedOn(this, screen_.confirm(QStringLiteral("Confirm return?"), body),
                 [this, command](const QFuture<bool>& answer) {
                   // Any answer but yes leaves the draft and its key as they were.
                   if (!answeredYes(answer)) return;
                   screen_.submit(command, true, [this] { screen_.keys().renew(kReturnPrefix); });
                 });
}

}  // namespace carvelo
