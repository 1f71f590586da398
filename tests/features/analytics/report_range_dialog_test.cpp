/*
 * Drives a ReportRangeDialog through its two date edits and checks that the range, the error label
 * and the Ok button follow each change together.
 */
#include "features/analytics/report_range_dialog.h"

#include "ui/design_system/design_test_support.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace report_range_dialog_test {

const RangePickRequest kRequest{QDate(1900, 1, 1),
                                QDate(2026, 11, 10),
                                {QDate(2026, 11, 1), QDate(2026, 11, 10)},
                                QStringLiteral("Reporting range \u2022 through 2026-11-10")};

TEST(ReportRangeDialog, OffersTheBoundsAndRefusesAReversedRange) {
  testing::ensureApplication();
  ReportRangeDialog dialog(kRequest);
  EXPECT_EQ(dialog.range(), kRequest.initial);
  EXPECT_EQ(dialog.startEdit()->minimumDate(), QDate(1900, 1, 1));
  EXPECT_EQ(dialog.endEdit()->maximumDate(), QDate(2026, 11, 10));
  EXPECT_TRUE(dialog.error()->isHidden());
  QPushButton* ok = dialog.buttons()->button(QDialogButtonBox::Ok);
  EXPECT_TRUE(ok->isEnabled());

  // This first change leaves 9 to 10 November, still in order. The next one makes it 9 to 2
  // November, and that raises the message.
  dialog.startEdit()->setDate(QDate(2026, 11, 9));
  dialog.endEdit()->setDate(QDate(2026, 11, 2));
  EXPECT_FALSE(dialog.error()->isHidden());
  EXPECT_EQ(dialog.error()->text(), QStringLiteral("The start day must be on or before the end day."));
  EXPECT_FALSE(ok->isEnabled());
  // 2030 is past the edit's maximum, so the end lands on 10 November. That follows the 9th again,
  // which brings Ok back.
  dialog.endEdit()->setDate(QDate(2030, 1, 1));
  EXPECT_EQ(dialog.range().end, QDate(2026, 11, 10)) << "no day after the reference day";
  EXPECT_TRUE(ok->isEnabled());
}

}  // namespace report_range_dialog_test
}  // namespace carvelo
