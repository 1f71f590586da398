/*
 * Checks that analytics worked out from a snapshot cut down to one medicine equal those from the
 * whole shop. MedicineRecords is built over a snapshot, and narrowedTo returns a smaller one for a
 * medicine and a range, which MedicineAnalytics::of accepts just like the full one. The other
 * tests cover the reuse of the last narrowed snapshot and a medicine the shop does not know.
 */
#include "features/analytics/medicine_records.h"

#include "features/analytics/analytics_figures.h"
#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_records_test {

// Every figure of a narrowed report, compared between the whole snapshot
// and the medicine's own records.
void expectSameFigures(const MedicineAnalytics& whole, const MedicineAnalytics& narrowed) {
  EXPECT_EQ(narrowed.batches, whole.batches);
  EXPECT_EQ(narrowed.batchFilter, whole.batchFilter);
  EXPECT_EQ(narrowed.selectedBatches, whole.selectedBatches);
  EXPECT_EQ(narrowed.availableStock, whole.availableStock);
  EXPECT_EQ(narrowed.unitsSold, whole.unitsSold);
  EXPECT_EQ(narrowed.revenueMinor, whole.revenueMinor);
  EXPECT_EQ(narrowed.stockValueMinor, whole.stockValueMinor);
  EXPECT_EQ(narrowed.nearestExpiry, whole.nearestExpiry);
  EXPECT_EQ(narrowed.trends, whole.trends);
  EXPECT_EQ(narrowed.salePriceRange, whole.salePriceRange);
  EXPECT_EQ(narrowed.purchasePriceRange, whole.purchasePriceRange);
  // The histories are turned into lists first, so their order has to match as well as their
  // entries.
  EXPECT_EQ(narrowed.movements.toList(), whole.movements.toList());
  EXPECT_EQ(narrowed.sales.toList(), whole.sales.toList());
  EXPECT_EQ(narrowed.purchases.toList(), whole.purchases.toList());
}

TEST(MedicineRecords, ANarrowedSnapshotGivesTheSameFigures) {
  const SnapshotPtr base = testing::insightShop();
  // Returns of both kinds, and a line of another medicine's batch.
  LedgerReturn back;
  back.kind = PartyKind::customer;
  back.medicineId = QStringLiteral("m1");
  back.batchId = QStringLiteral("b2");
  back.date = testing::shopDay(2026, 11, 9);
  back.quantity = 1;
  back.amountMinor = 180;
  back.cashMinor = 180;
  // A copy of the customer return, so the medicine, date, quantity and amounts stay the same and
  // just the kind and the batch differ.
  LedgerReturn out = back;
  out.kind = PartyKind::supplier;
  out.batchId = QStringLiteral("b1");
  PersistentList<SaleLine> lines = base->saleLines();
  // The line names m1 but batch b3, which belongs to m2. Narrowing has to treat such a mismatch
  // just as the whole snapshot does, both for m1 and for m2.
  lines.append(testing::shopLine<SaleLine>("x", testing::shopDay(2026, 11, 3), "m1", "b3", 2, 100));
  const SnapshotPtr shop = base->copyWith(
      {.saleLines = lines, .ledger = base->ledger().copyWith({.returns = PersistentList<LedgerReturn>{back, out}})});
  // One instance serves all the loops, so a snapshot kept from an earlier medicine or range would
  // show up as a difference in the figures.
  const MedicineRecords records(shop);
  for (const ReportingPeriod period : {ReportingPeriod::daily, ReportingPeriod::monthly, ReportingPeriod::yearly}) {
    const ReportRange range = ReportRange::forPeriod(shop->referenceDate(), period);
    for (const Medicine& medicine : shop->medicines()) {
      // The batch ids are tried with every medicine, including ones they do not belong to, so a
      // filter that matches none of a medicine's batches is compared too. The empty optional means
      // no filter.
      for (const std::optional<QString>& batch : {std::optional<QString>(), std::optional<QString>("b1"),
                                                  std::optional<QString>("b2"), std::optional<QString>("b5")}) {
        SCOPED_TRACE(medicine.id.toStdString() + " " + batch.value_or("all").toStdString());
        // narrowedTo is not told the batch, so the narrowed snapshot has to keep enough for
        // whichever batch filter is applied afterwards.
        expectSameFigures(MedicineAnalytics::of(shop, range, medicine, batch),
                          MedicineAnalytics::of(records.narrowedTo(medicine, range), range, medicine, batch));
      }
    }
  }
}

TEST(MedicineRecords, TheLastMedicineAndRangeArePickedOnce) {
  const SnapshotPtr shop = testing::insightShop();
  const MedicineRecords records(shop);
  const Medicine& first = shop->medicines()[0];
  const ReportRange month = ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::monthly);
  const ReportRange day = ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::daily);
  const SnapshotPtr monthly = records.narrowedTo(first, month);
  // The same medicine and range must give back the very same snapshot, not an equal copy; a new
  // range must give another one.
  EXPECT_EQ(records.narrowedTo(first, month), monthly);
  // A shorter range holds fewer lines and every batch still.
  const SnapshotPtr daily = records.narrowedTo(first, day);
  EXPECT_NE(daily, monthly);
  EXPECT_LT(daily->saleLines().size(), monthly->saleLines().size());
  EXPECT_EQ(daily->batches().size(), monthly->batches().size());
  // Here the medicine changes while the range stays, so a reuse that compared the range alone
  // would return the first medicine's records.
  const SnapshotPtr other = records.narrowedTo(shop->medicines()[1], day);
  EXPECT_EQ(other->medicines().first().id, shop->medicines()[1].id);
}

TEST(MedicineRecords, AMedicineWithoutRecordsNarrowsToItsCatalogueEntry) {
  const SnapshotPtr shop = testing::insightShop();
  Medicine stranger;
  stranger.id = QStringLiteral("zz");
  // The MedicineRecords is a temporary that ends with this statement, so the returned snapshot has
  // to stand without it.
  const SnapshotPtr narrowed = MedicineRecords(shop).narrowedTo(
      stranger, ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::yearly));
  EXPECT_EQ(narrowed->referenceDate(), shop->referenceDate());
  // The shop has no medicine with this id, so the one entry has to come from the argument.
  EXPECT_EQ(narrowed->medicines().size(), 1);
  EXPECT_TRUE(narrowed->batches().isEmpty());
  EXPECT_TRUE(narrowed->saleLines().isEmpty());
}

}  // namespace medicine_records_test
}  // namespace carvelo
