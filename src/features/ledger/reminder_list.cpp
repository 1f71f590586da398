#include "features/ledger/reminder_list.h"

#include "core/models/calendar.h"
#include "features/ledger/ledger_rows_model.h"
#include "features/ledger/operations_controller.h"

namespace carvelo {

namespace {

QString customerName(const PurchaseReminder& reminder) {
  return reminder.customer() ? reminder.customer()->name : reminder.sale().customer;
}

QString reminderPrefix(const QString& saleId) { return QStringLiteral("reminder-") + saleId; }

}  // namespace

QString reminderSearchText(const PurchaseReminder& reminder) {
  return customerName(reminder) + QLatin1Char(' ') + reminder.sale().displayInvoice();
}

QString reminderDueText(const PurchaseReminder& reminder) {
  const QString due = recordDate(reminder.dueDate());
  return reminder.asOf().dayNumber() > reminder.dueDate().dayNumber() ? due + QStringLiteral(" \u00b7 overdue") : due;
}

ReminderList::ReminderList(OperationsController& screen, QObject* parent)
    : QObject(parent), screen_(screen), rows_(new LedgerRowsModel(5, this)) {
  connect(&screen_, &OperationsController::snapshotChanged, this, &ReminderList::showSnapshot);
  showSnapshot();
}

void ReminderList::showSnapshot() {
  if (!screen_.snapshot()) return;
  reminders_ = purchaseReminders(*screen_.snapshot());
  texts_ = TextSearchIndex();
  texts_.reserve(reminders_.size(), reminders_.size() * 32);
  for (const PurchaseReminder& reminder : reminders_) texts_.append(reminderSearchText(reminder));
  filter();
}

bool ReminderList::passes(const PurchaseReminder& reminder) const {
  if (dueOnly_ && !reminder.due()) return false;
  return statusFilter_ == kAllReminders || reminder.status() == statusFilter_;
}

void ReminderList::filter() {
  shown_.clear();
  for (const int at : texts_.matching(search_)) {
    if (passes(reminders_.at(at))) shown_.append(at);
  }
  rows_->show(count(), [this](int row, int column) -> QString {
    const PurchaseReminder& reminder = reminderAt(row);
    switch (column) {
      case 0: return customerName(reminder) + QLatin1Char('\n') + reminder.sale().displayInvoice();
      case 1: return recordDate(reminder.sale().date);
      case 2: return recordDate(reminder.remindFrom());
      case 3: return reminderDueText(reminder);
      default: return reminder.status();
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
  if (statusFilter_ == status || (status != kAllReminders && !kReminderStatuses.contains(status))) return;
  statusFilter_ = status;
  filter();
}

const PurchaseReminder& ReminderList::reminderAt(int row) const { return reminders_.at(shown_.at(row)); }

QString ReminderList::statusAt(int row) const { return reminderAt(row).status(); }

QString ReminderList::operationKey(const QString& saleId) { return screen_.keys().key(reminderPrefix(saleId)); }

void ReminderList::setStatus(int row, const QString& status) {
  if (row < 0 || row >= count()) return;
  const QString saleId = reminderAt(row).sale().id;
  if (screen_.busy() || status == statusAt(row)) {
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
