/*
 * Turns the current snapshot into the table of follow-up reminders and sends status changes back.
 * A new snapshot rebuilds the reminders and their search texts, and filter() then narrows them to
 * the positions held in shown_; a changed filter runs only that last step. Table rows are indexes
 * into shown_, whose values are positions in reminders_, so both must come from the same snapshot.
 * Status writes go through the controller under a key kept per sale.
 */
#include "features/ledger/reminder_list.h"

#include "core/records/calendar.h"
#include "features/ledger/operations_controller.h"
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

namespace {

QString reminderPrefix(const QString& saleId) { return QStringLiteral("reminder-") + saleId; }

}  // namespace

QString reminderDueText(const PurchaseReminder& reminder) {
  const QString due = recordDate(reminder.dueDate());
  // The comparison is strict: with a due day number of 100, day 100 still shows the plain date and
  // day 101 adds the overdue mark.
  return reminder.asOf().dayNumber() > reminder.dueDate().dayNumber() ? due + QStringLiteral(" \u00b7 overdue") : due;
}

ReminderList::ReminderList(OperationsController& screen, QObject* parent)
    : QObject(parent), screen_(screen), rows_(new PagedRowsModel(5, this)) {
  connect(&screen_, &OperationsController::snapshotChanged, this, &ReminderList::showSnapshot);
  showSnapshot();
}

void ReminderList::showSnapshot() {
  // Without a snapshot the previous reminders stay on show.
  if (!screen_.snapshot()) return;
  reminders_ = std::make_unique<PurchaseReminders>(screen_.snapshot());
  texts_ = TextSearchIndex();
  const qsizetype count = reminders_->size();
  texts_.reserve(count, count * 32);
  // What the search looks in: "<customer name> <invoice>".
  for (qsizetype at = 0; at < count; ++at) {
    const Sale& sale = reminders_->sale(at);
    // Texts are appended in reminder order, so a match from the index is also a position in
    // reminders_. The invoice field stands in when a sale has no invoice number.
    texts_.append({reminders_->customerName(at), u" ",
                   sale.invoiceNumber ? QStringView(*sale.invoiceNumber) : QStringView(sale.invoice)});
  }
  filter();
}

bool ReminderList::passes(qsizetype position) const {
  if (dueOnly_ && !reminders_->due(position)) return false;
  return statusFilter_ == kAllReminders || reminders_->status(position) == statusFilter_;
}

void ReminderList::filter() {
  shown_.clear();
  // If the search matches 0, 2 and 5 and passes() rejects 2, shown_ becomes [0, 5] and row 1 reads
  // reminder 5.
  for (const int at : texts_.matching(search_)) {
    if (passes(at)) shown_.append(at);
  }
  rows_->show(count(), [this](int row, int column) -> QString {
    const qsizetype at = shown_.at(row);
    // Column 0 is answered before a PurchaseReminder is made, as it needs only the name and the
    // sale.
    if (column == 0) return reminders_->customerName(at) + QLatin1Char('\n') + reminders_->sale(at).displayInvoice();
    const PurchaseReminder reminder = reminders_->at(at);
    switch (column) {
      case 1:
        return recordDate(reminder.sale().date);
      case 2:
        return recordDate(reminder.remindFrom());
      case 3:
        return reminderDueText(reminder);
      default:
        return reminder.status();
    }
  });
  emit changed();
}

void ReminderList::setDueOnly(bool dueOnly) {
  if (dueOnly_ == dueOnly) return;
  dueOnly_ = dueOnly;
  filter();
}

void ReminderList::setSearch(const QString& text) {
  if (search_ == text) return;
  search_ = text;
  filter();
}

void ReminderList::setStatusFilter(const QString& status) {
  // A status outside the known list is ignored and the current filter stays.
  if (statusFilter_ == status || (status != kAllReminders && !kReminderStatuses.contains(status))) return;
  statusFilter_ = status;
  filter();
}

PurchaseReminder ReminderList::reminderAt(int row) const { return reminders_->at(shown_.at(row)); }

const Sale& ReminderList::saleAt(int row) const { return reminders_->sale(shown_.at(row)); }

const QString& ReminderList::statusAt(int row) const { return reminders_->status(shown_.at(row)); }

QString ReminderList::operationKey(const QString& saleId) { return screen_.keys().key(reminderPrefix(saleId)); }

void ReminderList::setStatus(int row, const QString& status) {
  if (row < 0 || row >= count()) return;
  // The id is copied because the callbacks run later, when this row may hold another sale.
  const QString saleId = saleAt(row).id;
  if (screen_.busy() || status == statusAt(row)) {
    // Nothing is sent, but the row is refreshed so that it shows the stored status instead of the
    // one just picked.
    rows_->refreshRow(row);
    return;
  }
  screen_.submit(
      SetReminderStatus{operationKey(saleId), saleId, status}, false,
      [this, saleId] { screen_.keys().renew(reminderPrefix(saleId)); },
      // The snapshot is unchanged: the row shows its stored status again.
      [this, row] { rows_->refreshRow(row); });
}

}  // namespace carvelo
