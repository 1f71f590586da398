/*
 * Checks the date range dialog through the future it answers with: applying gives the chosen span,
 * dismissing gives an empty one. Both tests find the dialog as a child of the widget passed in and
 * act on it directly, without waiting, so the answer has to be ready as soon as the dialog closes.
 */
#include "features/records/date_range_dialog.h"

#include "ui/app/widget_test_support.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace date_range_dialog_test {

// The last allowed day is also the current one, and the initial span of March lies inside the
// bounds.
const DateRangeRequest kRequest{.first = QDate(1900, 1, 1),
                                .last = QDate(2026, 8, 15),
                                .current = QDate(2026, 8, 15),
                                .initial = DateSpan{QDate(2026, 3, 1), QDate(2026, 3, 31)}};

TEST(DateRangeDialog, ApplyAnswersThePickedSpanWithinTheBounds) {
  testing::ensureWidgetApplication();
  QWidget over;
  QFuture<std::optional<DateSpan>> answer = pickDateRange(&over, kRequest);
  auto* dialog = over.findChild<QDialog*>(QStringLiteral("records-date-range"));
  ASSERT_NE(dialog, nullptr);
  auto* start = dialog->findChild<QCalendarWidget*>(QStringLiteral("records-range-start"));
  auto* end = dialog->findChild<QCalendarWidget*>(QStringLiteral("records-range-end"));
  EXPECT_EQ(start->selectedDate(), QDate(2026, 3, 1)) << "the previous range is offered";
  EXPECT_EQ(end->maximumDate(), QDate(2026, 8, 15));
  start->setSelectedDate(QDate(2026, 4, 10));
  // The start was set first, so 1 April falls before it and the end is raised to 10 April, giving
  // a span of one day.
  end->setSelectedDate(QDate(2026, 4, 1));
  EXPECT_EQ(end->selectedDate(), QDate(2026, 4, 10)) << "the end never lies before the start";
  dialog->findChild<QPushButton*>(QStringLiteral("records-range-apply"))->click();
  ASSERT_TRUE(answer.isFinished());
  EXPECT_EQ(answer.result(), (DateSpan{QDate(2026, 4, 10), QDate(2026, 4, 10)}));
}

TEST(DateRangeDialog, DismissingAnswersNothing) {
  testing::ensureWidgetApplication();
  QWidget over;
  QFuture<std::optional<DateSpan>> answer = pickDateRange(&over, kRequest);
  over.findChild<QDialog*>(QStringLiteral("records-date-range"))->reject();
  // Checked first because result() would block on an unfinished future. Dismissing still delivers
  // a result, an optional without a value.
  ASSERT_TRUE(answer.isFinished());
  EXPECT_FALSE(answer.result());
}

}  // namespace date_range_dialog_test
}  // namespace carvelo
