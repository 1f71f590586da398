#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace carvelo {

// What the date picker is opened with.
struct DatePickRequest {
  QDate first;
  QDate last;
  QDate proposed;
  QDate today;
  friend bool operator==(const DatePickRequest&, const DatePickRequest&) = default;
};

// The bounds and the proposed day for the field's text: a text that does
// not read as an ISO-8601 date proposes the reference day; the proposal is
// kept within the bounds.
DatePickRequest datePickRequest(const QString& text, const QDate& referenceDay, bool futureAllowed);

// "YYYY-MM-DD" with zero-padded year, month and day.
QString formatPickedDate(const QDate& date);

// A date typed as text, with a calendar button that fills it in. The form
// that owns the field validates what is typed.
class VelDateField : public QWidget {
  Q_OBJECT

 public:
  // Shows the picker; nothing when it was dismissed.
  using DatePicker = std::function<std::optional<QDate>(QWidget* parent, const DatePickRequest& request)>;

  VelDateField(const QString& label, const QDate& referenceDay, bool futureAllowed, bool enabled = true,
               QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* lineEdit() const { return edit_; }
  QToolButton* calendarButton() const { return button_; }
  QString label() const { return label_; }
  // The day the picker marks as today (and ends at, unless future dates
  // are allowed); it follows the workspace's current day.
  void setReferenceDay(const QDate& day) { referenceDay_ = day; }

  // Replaces the system dialog (tests answer the pick themselves).
  void setDatePicker(DatePicker picker) { picker_ = std::move(picker); }
  // What the calendar button does.
  void pickDate();

 private:
  QString label_;
  QDate referenceDay_;
  bool futureAllowed_;
  QLineEdit* edit_;
  QToolButton* button_;
  DatePicker picker_;
};

// The calendar dialog of the toolkit, bounded and marking today.
std::optional<QDate> showCalendarDialog(QWidget* parent, const DatePickRequest& request);

}  // namespace carvelo
