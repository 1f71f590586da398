/*
 * Pins the built-in demo data: its reference date, open balances, expiry facts and movement count.
 * Each load builds a new snapshot, and derived facts come from the ledger view and the batch
 * lifecycle, so a change to the data or to those rules shows up here.
 */
#include "data/demo_repository.h"

#include "core/codec/demo_snapshot_codec.h"
#include "core/queries/ledger_view.h"
#include "core/records/calendar.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(DemoRepository, EveryLoadBuildsTheSameValidData) {
  FakeDemoRepository repository;
  const SnapshotPtr first = repository.loadDashboard().result();
  const SnapshotPtr second = repository.loadDashboard().result();
  // The two snapshots are different objects, so their equality is checked through the encoded
  // form.
  EXPECT_NE(first, second);
  EXPECT_EQ(DemoSnapshotCodec::encode(*first), DemoSnapshotCodec::encode(*second));
  EXPECT_EQ(first->referenceDate(), DateTime::wallClock(2026, 11, 10));
  EXPECT_EQ(first->stockMovements().size(), 17);
  EXPECT_TRUE(first->ledger().parties().isEmpty());
}

TEST(DemoRepository, OpenSaleBalances) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  const LedgerView view(demo);
  QHash<QString, std::int64_t> open;
  for (const Sale& sale : demo->sales()) open.insert(sale.id, view.saleBalance(sale));
  // Sales that are fully settled must appear with 0 and not be left out, since the whole map is
  // compared.
  const QHash<QString, std::int64_t> expected{{"s1", 0}, {"s2", 0}, {"s3", 20000},  {"s4", 65000},
                                              {"s5", 0}, {"s6", 0}, {"s7", 180000}, {"s8", 120000}};
  EXPECT_EQ(open, expected);
}

TEST(DemoRepository, ExpiryAndStockFactsOnTheReferenceDate) {
  const SnapshotPtr demo = builtInDemoSnapshot();
  QHash<QString, const MedicineBatch*> batches;
  for (const MedicineBatch& batch : demo->batches()) batches.insert(batch.id, &batch);
  const DateTime today = demo->referenceDate();
  EXPECT_FALSE(batches["b6"]->isAvailableAt(today));  // expired since 2026-11-09
  EXPECT_FALSE(batches["b5"]->isAvailableAt(today));  // empty
  QStringList near;
  for (const MedicineBatch& batch : demo->batches()) {
    // The day is the demo's reference date and not the real one, which keeps the result stable.
    // The expired b6 must not count as near expiry.
    if (BatchLifecycle(batch, inventoryDay(today)).nearExpiry()) near << batch.id;
  }
  EXPECT_EQ(near, (QStringList{"b2", "b3", "b4", "b8"}));
}
