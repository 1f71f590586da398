/*
 * Pins the rules that turn stored figures into dashboard texts: the starting period, chart points
 * for desktop and phone, axis labels, captions, dates and a sale's payment state. The tests call
 * free functions with literal input and share no state. Amounts are in minor units, a hundred to
 * the rupee, so the expected labels show both the division and the rounding.
 */
#include "features/shared/dashboard_rules.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace dashboard_rules_test {

// Bar and line values come from the position, so a point shows which month it was taken from: Jun
// 2026 has index 6 and carries 700 and -6.
QList<FinancialPoint> months() {
  QList<FinancialPoint> points;
  const char* names[] = {"Dec 2025", "Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026",
                         "Jun 2026", "Jul 2026", "Aug 2026", "Sep 2026", "Oct 2026", "Nov 2026"};
  for (int i = 0; i < 12; ++i) points.append({QString::fromLatin1(names[i]), (i + 1) * 100, -i});
  return points;
}

TEST(DashboardPeriod, StoredSettingElseMonthly) {
  EXPECT_EQ(initialDashboardPeriod(QStringLiteral("yearly")), FinancialPeriod::yearly);
  EXPECT_EQ(initialDashboardPeriod(QStringLiteral("daily")), FinancialPeriod::daily);
  // The stored name is matched by exact case, so "Yearly" falls back to monthly just as the
  // unknown "weekly" does.
  EXPECT_EQ(initialDashboardPeriod(QStringLiteral("Yearly")), FinancialPeriod::monthly);
  EXPECT_EQ(initialDashboardPeriod(QStringLiteral("weekly")), FinancialPeriod::monthly);
  EXPECT_EQ(initialDashboardPeriod(std::nullopt), FinancialPeriod::monthly);
}

TEST(DashboardChartPoints, DesktopMarksTheWordBeforeTheFirstBlank) {
  // "2026" has no blank, so the whole label doubles as its short form.
  const QList<ComboChartPoint> points = desktopChartPoints({{"10 Nov", 5, 6}, {"Nov 2026", -1, 0}, {"2026", 0, 0}});
  ASSERT_EQ(points.size(), 3);
  EXPECT_EQ(points[0], (ComboChartPoint{"10 Nov", "10", 5, 6}));
  EXPECT_EQ(points[1].shortLabel, QStringLiteral("Nov"));
  EXPECT_EQ(points[1].barMinor, -1);
  EXPECT_EQ(points[2].shortLabel, QStringLiteral("2026"));
}

TEST(DashboardChartPoints, PhoneShowsTheLastSixMonthsOrEveryBucket) {
  const QList<ComboChartPoint> monthly = mobileChartPoints(months(), FinancialPeriod::monthly);
  ASSERT_EQ(monthly.size(), 6);
  EXPECT_EQ(monthly.first(), (ComboChartPoint{"Jun 2026", "Jun", 700, -6}));
  EXPECT_EQ(monthly.last().label, QStringLiteral("Nov 2026"));
  // The phone keeps a daily label whole, where the desktop shortens the same "10 Nov" to "10".
  const QList<ComboChartPoint> daily = mobileChartPoints({{"10 Nov", 1, 2}}, FinancialPeriod::daily);
  EXPECT_EQ(daily.first().shortLabel, QStringLiteral("10 Nov"));
  EXPECT_EQ(mobileChartPoints({{"2026", 1, 2}}, FinancialPeriod::yearly).first().shortLabel, QStringLiteral("2026"));
  // With three months to show, fewer than the limit of six, nothing is cut or padded.
  EXPECT_EQ(mobileChartPoints(months().mid(0, 3), FinancialPeriod::monthly).size(), 3);
}

TEST(DashboardChartPoints, QuietOnlyWhenEveryBucketIsZero) {
  EXPECT_TRUE(isQuietSeries({{"a", 0, 0}, {"b", 0, 0}}));
  // An empty series counts as quiet, since no bucket in it holds a value.
  EXPECT_TRUE(isQuietSeries({}));
  EXPECT_FALSE(isQuietSeries({{"a", 0, 0}, {"b", -500, 0}}));
  EXPECT_FALSE(isQuietSeries({{"a", 0, 1}}));
}

TEST(DashboardAxisLabels, DesktopWritesRupeesShort) {
  struct Case {
    double minor;
    const char* text;
  };
  // Three significant digits are kept: 12345600 is 123,456 rupees and reads 123K. The unit is
  // settled after rounding, so 99999900, which is 999,999 rupees, becomes 1M and not 1000K.
  for (const Case& c : {Case{0, "0"}, Case{50000, "500"}, Case{150000, "1.5K"}, Case{2500000, "25K"},
                        Case{12345600, "123K"}, Case{100000000, "1M"}, Case{-50000, "-500"}, Case{-250000, "-2.5K"},
                        Case{99999900, "1M"}, Case{50, "0.5"}, Case{123456789000, "1.23B"}}) {
    EXPECT_EQ(desktopAxisLabel(c.minor), QString::fromLatin1(c.text)) << c.minor;
  }
}

TEST(DashboardAxisLabels, PhoneWritesThousandsAsK) {
  struct Case {
    double minor;
    const char* text;
  };
  // The unit is chosen before rounding here: 99999 is 999.99 rupees, still under a thousand, so it
  // rounds to "1000" without a k. Halves round away from zero on both sides, 2.5 to 3k and -2.5 to
  // -3k, and -40 gives "0" with no minus sign.
  for (const Case& c : {Case{250000, "3k"}, Case{99999, "1000"}, Case{0, "0"}, Case{100000, "1k"}, Case{149999, "1k"},
                        Case{-250000, "-3k"}, Case{150, "2"}, Case{-150, "-2"}, Case{-40, "0"}}) {
    EXPECT_EQ(mobileAxisLabel(c.minor), QString::fromLatin1(c.text)) << c.minor;
  }
}

TEST(DashboardTexts, CaptionsByMode) {
  EXPECT_EQ(todayCaption(ApplicationMode::demo), QStringLiteral("Today \u2022 demo ledger"));
  EXPECT_EQ(todayCaption(ApplicationMode::local), QStringLiteral("Today \u2022 local ledger"));
  EXPECT_EQ(todayCaption(ApplicationMode::emptyTest), QStringLiteral("Today \u2022 test ledger"));
  EXPECT_EQ(todayCaption(ApplicationMode::sync), QStringLiteral("Today"));
}

TEST(DashboardTexts, DatesInEnglish) {
  EXPECT_EQ(longDayText(DateTime::wallClock(2026, 11, 10, 15)), QStringLiteral("Tue, 10 Nov 2026"));
  EXPECT_EQ(dayText(DateTime::utc(2026, 3, 4)), QStringLiteral("04 Mar 2026"));
}

TEST(DashboardTexts, SalePaymentByAmountPaid) {
  struct Case {
    std::int64_t total;
    std::int64_t paid;
    SalePayment payment;
    const char* outstanding;
  };
  // A sale of zero with nothing paid is paid, not credit. In the last row, total minus paid would
  // be one more than INT64_MAX, so the outstanding amount stops at that maximum instead of
  // wrapping to a negative figure.
  for (const Case& c : {Case{1000, 1000, SalePayment::paid, "Outstanding: NPR 0.00"},
                        Case{0, 0, SalePayment::paid, "Outstanding: NPR 0.00"},
                        Case{1000, 400, SalePayment::partial, "Outstanding: NPR 6.00"},
                        Case{1000, 0, SalePayment::credit, "Outstanding: NPR 10.00"},
                        Case{INT64_MAX, -1, SalePayment::credit, "Outstanding: NPR 92,233,720,368,547,758.07"}}) {
    Sale sale;
    sale.totalMinor = c.total;
    sale.paidMinor = c.paid;
    EXPECT_EQ(salePayment(sale), c.payment);
    EXPECT_EQ(outstandingText(sale), QString::fromLatin1(c.outstanding));
  }
  EXPECT_EQ(salePaymentText(SalePayment::partial), QStringLiteral("Partial"));
  EXPECT_EQ(capitalizedName(QStringLiteral("monthly")), QStringLiteral("Monthly"));
}

}  // namespace dashboard_rules_test
}  // namespace carvelo
