/*
 * Builds a dialog with two calendars, shows it and returns a future at once, before the user has
 * answered. Both calendars take their bounds from the request, and the selected start then becomes
 * the earliest day of the end calendar. Cancel and Apply both lead to the dialog's finished
 * signal, whose handler settles the future. The dialog deletes itself on closing, so the caller
 * has only the future to keep.
 */
#include "features/records/date_range_dialog.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace carvelo {

namespace {

QCalendarWidget* rangeCalendar(const DateRangeRequest& request, const QDate& selected, const QString& objectName) {
  auto* made = new QCalendarWidget;
  made->setObjectName(objectName);
  made->setDateRange(request.first, request.last);
  // The range is set before the selection because the calendar holds a selected date within the
  // range in force. An invalid date falls back to the request's current one.
  made->setSelectedDate(selected.isValid() ? selected : request.current);
  made->setGridVisible(false);
  made->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  return made;
}

}  // namespace

QFuture<std::optional<DateSpan>> pickDateRange(QWidget* over, const DateRangeRequest& request) {
  auto* dialog = new QDialog(over);
  dialog->setObjectName(QStringLiteral("records-date-range"));
  dialog->setWindowTitle(QStringLiteral("Custom period"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);

  auto* heading = new QLabel(QStringLiteral("Custom period"));
  applyTextStyle(heading, textStyle(TextRole::titleLarge));
  auto* start = rangeCalendar(request, request.initial ? request.initial->start : request.current,
                              QStringLiteral("records-range-start"));
  auto* end = rangeCalendar(request, request.initial ? request.initial->end : request.current,
                            QStringLiteral("records-range-end"));
  auto* calendars = new QHBoxLayout;
  calendars->setSpacing(16);
  calendars->addWidget(captionedField(QStringLiteral("From"), start));
  calendars->addWidget(captionedField(QStringLiteral("To"), end));
  // The end never lies before the start.
  QObject::connect(start, &QCalendarWidget::selectionChanged, end,
                   [start, end] { end->setMinimumDate(start->selectedDate()); });
  // The signal reports only later changes, so the first bound is set by hand. Raising the minimum
  // also moves an earlier selection: with the end on the 10th, a start moved to the 15th takes the
  // end to the 15th.
  end->setMinimumDate(start->selectedDate());

  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  setButtonKind(cancel, ButtonKind::text);
  auto* apply = new QPushButton(QStringLiteral("Apply"));
  apply->setObjectName(QStringLiteral("records-range-apply"));
  setButtonKind(apply, ButtonKind::filled);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel);
  actions->addWidget(apply);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(heading);
  layout->addLayout(calendars);
  layout->addLayout(actions);

  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(apply, &QPushButton::clicked, dialog, &QDialog::accept);
  const auto answer = dialogOutcome<std::optional<DateSpan>>(dialog, std::nullopt);
  // The dates are read while the dialog is finishing, since the calendars are its children and go
  // with it. The connection is made before the dialog is presented, so its result can't be missed.
  QObject::connect(dialog, &QDialog::finished, dialog, [settle = answer.settle, start, end](int result) {
    if (result != QDialog::Accepted) return settle(std::nullopt);
    settle(DateSpan{start->selectedDate(), end->selectedDate()});
  });
  presentFormDialog(dialog, over, 620);
  return answer.future;
}

}  // namespace carvelo
