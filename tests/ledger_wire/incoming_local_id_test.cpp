/*
 * Checks how a wire id becomes a local id: batches and medicines put a prefix before it,
 * preferences ignores it and answers shop, and the other collections in the table keep it
 * unchanged.
 */
#include "ledger_wire/incoming_local_id.h"
#include "ledger_wire/collections.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace incoming_local_id_test {

TEST(IncomingLocalId, FollowsTheCollection) {
  const QString id = QStringLiteral("0b9a3c4d-0000-4000-8000-000000000001");
  const struct {
    QStringView collection;
    QString local;
  } cases[] = {
      {kBatches, QStringLiteral("batch:") + id},
      {kMedicines, QStringLiteral("medicine:") + id},
      {kPreferences, QStringLiteral("shop")},
      {kReminders, id},
      {kSales, id},
      {kParties, id},
      {kStockMovements, id},
  };
  for (const auto& c : cases)
    EXPECT_EQ(incomingLocalId(c.collection, id), c.local) << c.collection.toString().toStdString();
}

}  // namespace incoming_local_id_test
}  // namespace carvelo::wire
