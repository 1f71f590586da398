/*
 * Pins the wording of the remaining time from two days after expiry to two days before it, with 10
 * Nov 2026 as the day. The singular belongs to a distance of exactly one day on either side (9 and
 * 11 Nov), while the expiry day has a text of its own with 0 days in the plural.
 */
#include "features/medicines/medicine_display.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_display_test {

TEST(MedicineDisplay, TheRemainingDaysAgreeWithTheirNumber) {
  const DateTime day = DateTime::utc(2026, 11, 10);
  const std::pair<int, const char*> cases[] = {{8, "Expired 2 days ago"},
                                               {9, "Expired 1 day ago"},
                                               {10, "Expires today \u2022 0 days remaining"},
                                               {11, "1 day remaining"},
                                               {12, "2 days remaining"}};
  for (const auto& [expiryDay, expected] : cases) {
    MedicineBatch batch;
    batch.manufacturedAt = DateTime::utc(2026, 1, 1);
    batch.expiresAt = DateTime::utc(2026, 11, expiryDay);
    EXPECT_EQ(remainingText(BatchLifecycle(batch, day)), QString::fromUtf8(expected)) << expiryDay;
  }
}

}  // namespace medicine_display_test
}  // namespace carvelo
