/*
 * Checks how the expiry table words its dates and remaining days, counted from a reference day
 * that is given along with the batches.
 */
#include "features/dashboard/expiring_batches_model.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace expiring_batches_model_test {

// Fills the batches alike, down to the same id, so the expiry date is what the rows differ by.
MedicineBatch expiringOn(const DateTime& day) {
  MedicineBatch batch;
  batch.id = QStringLiteral("b1");
  batch.medicineName = QStringLiteral("Paracetamol");
  batch.batchNumber = QStringLiteral("P-1");
  batch.expiresAt = day;
  batch.quantity = 4;
  return batch;
}

TEST(ExpiringBatchesModel, TheRemainingDaysAgreeWithTheirNumber) {
  const DateTime reference = DateTime::utc(2026, 11, 10);
  ExpiringBatchesModel model;
  // One takes the singular and zero the plural. The last date crosses a month end: 20 days to 30
  // November and one more make 21.
  model.setBatches({expiringOn(DateTime::utc(2026, 11, 10)), expiringOn(DateTime::utc(2026, 11, 11)),
                    expiringOn(DateTime::utc(2026, 11, 12)), expiringOn(DateTime::utc(2026, 12, 1))},
                   reference);
  QStringList remaining;
  for (int row = 0; row < model.rowCount(); ++row) {
    remaining.append(model.index(row, ExpiringBatchesModel::remaining).data().toString());
  }
  EXPECT_EQ(remaining, (QStringList{"0 days", "1 day", "2 days", "21 days"}));
  EXPECT_EQ(model.index(1, ExpiringBatchesModel::expiry).data().toString(), QStringLiteral("11 Nov 2026"));
}

}  // namespace expiring_batches_model_test
}  // namespace carvelo
