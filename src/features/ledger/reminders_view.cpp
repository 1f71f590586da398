/*
 * Builds the reminders card and keeps its widgets in step with ReminderList and the controller.
 * The checkbox, search field and status filter push their values into the list, which refills the
 * table and signals back to refresh(). Each row's drop-down sends its choice through the list to
 * the controller, whose busy state then disables the drop-downs until the write is over. The
 * outcome appears both in the message line and over the window.
 */
#include "features/ledger/reminders_view.h"

#include "features/ledger/operations_controller.h"
#include "features/ledger/operations_parts.h"
#include "features/ledger/reminder_list.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/paged_rows_model.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace carvelo {

RemindersView::RemindersView(OperationsController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), list_(new ReminderList(screen, this)) {
  setObjectName(QStringLiteral("reminders-mode"));
  const CardColumn card = cardColumn(QStringLiteral("reminders"));

  dueOnly_ = new QCheckBox(QStringLiteral("Show due reminders only"));
  dueOnly_->setObjectName(QStringLiteral("reminders-due-only"));
  // The box takes its start value from the list before the signal is connected, so setting it does
  // not run the filter again.
  dueOnly_->setChecked(list_->dueOnly());
  connect(dueOnly_, &QCheckBox::toggled, list_, &ReminderList::setDueOnly);
  auto* subtitle = new QLabel(QStringLiteral("Due from 3 months before the purchase anniversary"));
  applyTextStyle(subtitle, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  card.column->addWidget(dueOnly_);
  card.column->addWidget(subtitle);

  search_ = new VelSearchField([this](const QString& text) { list_->setSearch(text); }, false,
                               QStringLiteral("Search customer or invoice"));
  search_->setObjectName(QStringLiteral("reminders-search"));
  search_->setAccessibleName(QStringLiteral("Search customer or invoice"));
  card.column->addWidget(search_);

  filter_ = new QComboBox;
  filter_->setObjectName(QStringLiteral("reminders-status-filter"));
  filter_->addItem(kAllReminders);
  filter_->addItems(kReminderStatuses);
  // activated fires only when the user picks an entry, not when code sets the index. The first
  // entry, kAllReminders, is also the list's starting filter, so the two agree from the start.
  connect(filter_, &QComboBox::activated, this, [this](int row) { list_->setStatusFilter(filter_->itemText(row)); });
  card.column->addWidget(captionedField(QStringLiteral("Reminder status"), filter_));

  table_ = new PagedTable({QStringLiteral("Customer / purchase"), QStringLiteral("Original date"),
                           QStringLiteral("Reminder starts"), QStringLiteral("Anniversary"), QStringLiteral("Status")},
                          list_->rows(), [this](int row, int column) { return statusChoice(row, column); });
  card.column->addWidget(table_);
  empty_ = paragraphLabel(kNoRemindersText, QStringLiteral("reminders-empty"));
  card.column->addWidget(empty_);
  message_ = messageLine(QStringLiteral("operations-message"));
  card.column->addWidget(message_);

  stackCards(this, {card.card});
  // The message line sits under a page of reminders, out of view from the
  // drop-down that was changed: the outcome shows over the window too.
  screen_.setShowMessage([this](const QString& text) { SnackBar::show(this, text); });
  // The controller's signal covers the busy state and the message, the list's signal the number of
  // rows; refresh() reads all three whichever one fired.
  connect(&screen_, &OperationsController::changed, this, &RemindersView::refresh);
  connect(list_, &ReminderList::changed, this, &RemindersView::refresh);
  refresh();
}

QWidget* RemindersView::statusChoice(int row, int column) {
  if (column != 4) return nullptr;
  auto* choice = new QComboBox;
  choice->setObjectName(QStringLiteral("reminder-status"));
  // The drop-downs look alike to a screen reader, so each carries its invoice in the name.
  choice->setAccessibleName(QStringLiteral("Status of ") + list_->saleAt(row).displayInvoice());
  choice->addItems(kReminderStatuses);
  // A stored status outside the list gives index -1, which leaves the drop-down blank rather than
  // showing a wrong status.
  choice->setCurrentIndex(kReminderStatuses.indexOf(list_->statusAt(row)));
  // refresh() reaches only drop-downs that already exist, so one made during a write has to start
  // disabled.
  choice->setEnabled(!screen_.busy());
  connect(choice, &QComboBox::activated, this,
          [this, row, choice](int index) { list_->setStatus(row, choice->itemText(index)); });
  // A QPointer turns null once its drop-down is deleted. Dropping those here keeps the list from
  // growing with every page or row that is rebuilt.
  statusChoices_.removeAll(nullptr);
  statusChoices_.append(choice);
  return choice;
}

void RemindersView::refresh() {
  const bool any = list_->count() > 0;
  // The table and the empty text are never shown together.
  table_->setVisible(any);
  empty_->setVisible(!any);
  showMessage(message_, screen_.message());
  // A drop-down disabled while its status saves would hand the focus on to
  // the navigation; the search keeps it on this screen.
  QWidget* focused = window()->focusWidget();
  // The focus must move before the loop below runs, because Qt passes the focus on as soon as the
  // focused widget is disabled.
  if (screen_.busy() && focused && table_->isAncestorOf(focused)) search_->setFocus(Qt::OtherFocusReason);
  for (const QPointer<QComboBox>& choice : statusChoices_) {
    // Entries for deleted drop-downs may remain until statusChoice() next runs, hence the null
    // check.
    if (choice) choice->setEnabled(!screen_.busy());
  }
}

}  // namespace carvelo
