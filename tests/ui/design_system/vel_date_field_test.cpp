/*
 * Checks a date field made of a text line and a calendar button. datePickRequest() turns the
 * current text into a proposed day and bounds, a picker answers with a day or nothing, and
 * formatPickedDate() gives the text form. The widget tests install their own picker, so no dialog
 * opens and the request can be inspected.
 */
#include "ui/design_system/vel_date_field.h"

#include "design_test_support.h"

#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace vel_date_field_test {

// A fixed day stands in for the current date, so the results are the same whenever the tests run.
const QDate kToday(2025, 6, 15);

TEST(VelDateFieldTest, ProposedDayFollowsTheTextWithinTheBounds) {
  struct Case {
    const char* text;
    bool futureAllowed;
    QDate proposed;
  };
  // Text that is empty, unreadable or an impossible date such as 30 February proposes today. A
  // readable day outside the bounds moves to the nearest one: 1899-12-31 becomes 1900-01-01, and
  // 2026-01-01 becomes today unless future days are allowed.
  const Case cases[] = {
      {"", false, kToday},
      {"not a date", false, kToday},
      {"2025-02-30", false, kToday},
      {"2024-03-05", false, QDate(2024, 3, 5)},
      {"2024-03-05T10:30:00", false, QDate(2024, 3, 5)},
      {"1899-12-31", false, QDate(1900, 1, 1)},
      {"2026-01-01", false, kToday},
      {"2026-01-01", true, QDate(2026, 1, 1)},
  };
  for (const auto& c : cases) {
    const DatePickRequest request = datePickRequest(QString::fromLatin1(c.text), kToday, c.futureAllowed);
    EXPECT_EQ(request.proposed, c.proposed) << c.text;
    EXPECT_EQ(request.first, QDate(1900, 1, 1));
    EXPECT_EQ(request.last, c.futureAllowed ? QDate(2200, 12, 31) : kToday);
    EXPECT_EQ(request.today, kToday);
  }
}

TEST(VelDateFieldTest, PickedDatesArePadded) {
  EXPECT_EQ(formatPickedDate(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
  // A year below 1000 is filled up to four digits, which keeps the YYYY-MM-DD form.
  EXPECT_EQ(formatPickedDate(QDate(987, 11, 20)), QStringLiteral("0987-11-20"));
}

TEST(VelDateFieldTest, ChoosingFillsTheTextAndDismissingChangesNothing) {
  testing::ensureApplication();
  VelDateField field(QStringLiteral("Expiry date"), kToday, true);
  EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("YYYY-MM-DD"));
  EXPECT_EQ(field.calendarButton()->toolTip(), QStringLiteral("Choose Expiry date"));
  field.setText(QStringLiteral("2030-07-01"));
  std::optional<QDate> answer = QDate(2031, 3, 5);
  DatePickRequest asked;
  // The picker captures answer by reference, so resetting it later makes the same picker act as if
  // dismissed.
  field.setDatePicker([&](QWidget*, const DatePickRequest& request) {
    asked = request;
    return answer;
  });
  field.calendarButton()->click();
  EXPECT_EQ(asked.proposed, QDate(2030, 7, 1));
  EXPECT_EQ(field.text(), QStringLiteral("2031-03-05"));
  answer.reset();
  field.calendarButton()->click();
  EXPECT_EQ(field.text(), QStringLiteral("2031-03-05"));
}

TEST(VelDateFieldTest, DisabledFieldHasAnInactiveCalendarButton) {
  testing::ensureApplication();
  VelDateField field(QStringLiteral("Date"), kToday, false, false);
  int opened = 0;
  field.setDatePicker([&](QWidget*, const DatePickRequest&) {
    ++opened;
    return std::optional<QDate>(kToday);
  });
  EXPECT_FALSE(field.calendarButton()->isEnabled());
  EXPECT_FALSE(field.lineEdit()->isEnabled());
  // Called directly because a disabled button would swallow the click, and the field itself must
  // refuse too.
  field.pickDate();
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(field.text().isEmpty());
}

}  // namespace vel_date_field_test
}  // namespace carvelo
