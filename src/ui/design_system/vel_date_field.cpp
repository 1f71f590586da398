/*
 * Pairs a free-text date line with a calendar button, keeping the text of the line edit as the
 * only stored value. A click turns that text into bounds and a proposed day, hands them to the
 * picker, and writes the chosen day back as text. The picker is a replaceable function that starts
 * out as the modal calendar dialog. Typed text is not checked here, so readers of the field may
 * get an empty or malformed string.
 */
#include "ui/design_system/vel_date_field.h"

#include "core/support/date_time.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/typography.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

DatePickRequest datePickRequest(const QString& text, const QDate& referenceDay, bool futureAllowed) {
  DatePickRequest request{.first = QDate(1900, 1, 1),
                          .last = futureAllowed ? QDate(2200, 12, 31) : referenceDay,
                          .proposed = referenceDay,
                          .today = referenceDay};
  if (const auto parsed = DateTime::parseIso(text)) request.proposed = parsed->date();
  // With a reference day of 2024-05-10 and no future dates, a parsed 2030-01-01 comes down to
  // 2024-05-10, and a parsed 1850-06-01 goes up to 1900-01-01.
  if (request.proposed < request.first) request.proposed = request.first;
  if (request.proposed > request.last) request.proposed = request.last;
  return request;
}

QString formatPickedDate(const QDate& date) {
  // Padding keeps the width fixed: 7 March 2024 gives 2024-03-07.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

VelDateField::VelDateField(const QString& label, const QDate& referenceDay, bool futureAllowed, bool enabled,
                           QWidget* parent)
    : QWidget(parent),
      label_(label),
      referenceDay_(referenceDay),
      futureAllowed_(futureAllowed),
      edit_(new QLineEdit),
      button_(new QToolButton),
      picker_(showCalendarDialog) {
  auto* caption = new QLabel(label_);
  applyTextStyle(caption, {.size = 12, .weight = 500, .color = QColor::fromRgba(colors::muted)});
  caption->setBuddy(edit_);
  edit_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
  edit_->setInputMethodHints(Qt::ImhDate | Qt::ImhTime);
  edit_->setAccessibleName(label_);
  button_->setIcon(lineIcon(QStringLiteral("calendar_today"), 20, QColor::fromRgba(colors::secondary)));
  button_->setIconSize(QSize(20, 20));
  button_->setToolTip(QStringLiteral("Choose ") + label_);
  button_->setAccessibleName(QStringLiteral("Choose ") + label_);
  connect(button_, &QToolButton::clicked, this, &VelDateField::pickDate);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(edit_, 1);
  row->addWidget(button_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(caption);
  // The line edit and the button were created without a parent; adding their row to the widget's
  // own layout makes them its children, which then own their lifetime.
  layout->addLayout(row);
  // Disabling the field also deactivates the calendar button under it.
  setEnabled(enabled);
}

QString VelDateField::text() const { return edit_->text(); }

void VelDateField::setText(const QString& text) { edit_->setText(text); }

void VelDateField::pickDate() {
  // Direct calls also arrive here, not only clicks, so the disabled state is checked again; an
  // empty picker function would throw when called.
  if (!isEnabled() || !picker_) return;
  const auto picked = picker_(this, datePickRequest(edit_->text(), referenceDay_, futureAllowed_));
  // A dismissed picker leaves the text as it was. A pick replaces the whole text, including a time
  // typed after the date, and setText emits textChanged but not textEdited.
  if (picked) edit_->setText(formatPickedDate(*picked));
}

std::optional<QDate> showCalendarDialog(QWidget* parent, const DatePickRequest& request) {
  QDialog dialog(parent);
  auto* calendar = new QCalendarWidget(&dialog);
  calendar->setDateRange(request.first, request.last);
  calendar->setSelectedDate(request.proposed);
  calendar->setGridVisible(false);
  QTextCharFormat today;
  today.setFontWeight(QFont::Bold);
  today.setForeground(QColor::fromRgba(colors::secondary));
  calendar->setDateTextFormat(request.today, today);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(calendar);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Double-clicking a day or pressing Enter on it accepts at once, without the OK button.
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The calendar is a child of the dialog on the stack, so its date is read before the return
  // destroys both.
  return calendar->selectedDate();
}

}  // namespace carvelo
