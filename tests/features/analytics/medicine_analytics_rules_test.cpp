/*
 * Pins down the rules that turn batches, statuses, quantities and prices into the badges and texts
 * of the medicine analytics. Life badges and the elapsed share come from a BatchLifecycle, which
 * pairs a batch with a day, whereas stock badges need the batch alone. The cases sit on both sides
 * of the limits where a text or tone changes.
 */
#include "features/analytics/medicine_analytics_rules.h"

#include "core/formatting/counts.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_analytics_rules_test {

MedicineBatch batch(DateTime made, DateTime expires, std::int64_t quantity, std::int64_t threshold) {
  MedicineBatch b;
  b.manufacturedAt = made;
  b.expiresAt = expires;
  b.quantity = quantity;
  b.lowStockThreshold = threshold;
  return b;
}

const DateTime kDay = DateTime::utc(2026, 11, 10);

TEST(MedicineAnalyticsRules, LifeBadgesByRemainingDays) {
  struct Case {
    DateTime expires;
    const char* text;
    StatusTone tone;
    double elapsed;
  };
  const DateTime made = DateTime::utc(2026, 1, 1);
  for (const Case& c :
       {Case{DateTime::utc(2026, 11, 7), "Expired \u2022 3 days ago \u2022 excluded from sellable stock",
             StatusTone::critical, 1},
        Case{DateTime::utc(2026, 11, 8), "Expired \u2022 2 days ago \u2022 excluded from sellable stock",
             StatusTone::critical, 1},
        Case{DateTime::utc(2026, 11, 9), "Expired \u2022 1 day ago \u2022 excluded from sellable stock",
             StatusTone::critical, 1},
        Case{kDay, "Near expiry \u2022 0 days remaining", StatusTone::warning, 1},
        Case{DateTime::utc(2026, 11, 11), "Near expiry \u2022 1 day remaining", StatusTone::warning, 1 - 1.0 / 314},
        Case{DateTime::utc(2026, 11, 12), "Near expiry \u2022 2 days remaining", StatusTone::warning, 1 - 2.0 / 315},
        Case{DateTime::utc(2027, 2, 10), "Near expiry \u2022 92 days remaining", StatusTone::warning, 1 - 92.0 / 405},
        Case{DateTime::utc(2027, 2, 11), "Healthy \u2022 93 days remaining", StatusTone::positive, 1 - 93.0 / 406}}) {
    const BatchLifecycle lifecycle(batch(made, c.expires, 1, 0), kDay);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(lifeBadge(lifecycle), (Badge{QString::fromUtf8(c.text), c.tone}));
    // The share is 1 minus the days remaining over the days from manufacture to expiry. For 11
    // November that is 1 day of 314. For 7 November the bare formula would give 1 + 3 / 310, so
    // the result has to be held at 1.
    EXPECT_DOUBLE_EQ(elapsedShelfLife(lifecycle), c.elapsed) << c.text;
  }
  // No shelf life at all counts as wholly elapsed; a future batch as none.
  EXPECT_DOUBLE_EQ(elapsedShelfLife(BatchLifecycle(batch(kDay, kDay, 1, 0), kDay)), 1);
  // Here 52 days remain of a 31 day shelf life, because manufacture lies ahead of kDay. 1 - 52 /
  // 31 is negative, so the share has to stop at 0.
  EXPECT_DOUBLE_EQ(
      elapsedShelfLife(BatchLifecycle(batch(DateTime::utc(2026, 12, 1), DateTime::utc(2027, 1, 1), 1, 0), kDay)), 0);
}

TEST(MedicineAnalyticsRules, StockBadgesAtOrBelowTheThreshold) {
  struct Case {
    std::int64_t quantity;
    std::int64_t threshold;
    const char* text;
  };
  for (const Case& c :
       {Case{0, 0, "Out of stock"}, Case{0, 5, "Out of stock"}, Case{5, 5, "Low stock"}, Case{6, 5, ""}}) {
    const std::optional<Badge> badge = stockBadge(batch(kDay, kDay, c.quantity, c.threshold));
    // No badge becomes a null QString, which compares equal to the empty text of the last case.
    EXPECT_EQ(badge ? badge->text : QString(), QString::fromUtf8(c.text)) << c.quantity;
    if (badge) {
      EXPECT_EQ(badge->tone, StatusTone::warning);
    }
  }
}

TEST(MedicineAnalyticsRules, StatusKindsUnitsAndPrices) {
  EXPECT_EQ(confirmationBadge(ConfirmationStatus::confirmed), (Badge{"Confirmed", StatusTone::positive}));
  EXPECT_EQ(confirmationBadge(ConfirmationStatus::pending), (Badge{"Pending \u2022 excluded", StatusTone::warning}));
  EXPECT_EQ(confirmationBadge(ConfirmationStatus::rejected), (Badge{"Rejected \u2022 excluded", StatusTone::critical}));
  EXPECT_EQ(movementKindText(MovementKind::adjustment), QStringLiteral("Adjustment"));
  EXPECT_EQ(signedUnits(12), QStringLiteral("+12"));
  EXPECT_EQ(signedUnits(-3), QStringLiteral("-3"));
  // Zero carries no sign; the plus is added for positive amounts.
  EXPECT_EQ(signedUnits(0), QStringLiteral("0"));
  EXPECT_EQ(unitsText(0), QStringLiteral("0 units"));
  EXPECT_EQ(unitsText(1), QStringLiteral("1 unit"));
  EXPECT_EQ(unitsText(2), QStringLiteral("2 units"));
  // Prices are held in hundredths of a rupee, so 1250 reads as NPR 12.50.
  EXPECT_EQ(priceRangeText(UnitPriceRange{1000, 1250}), QStringLiteral("NPR 10.00 \u2013 NPR 12.50 / unit"));
  EXPECT_EQ(priceRangeText(std::nullopt), QStringLiteral("No confirmed history in this period"));
}

}  // namespace medicine_analytics_rules_test
}  // namespace carvelo
