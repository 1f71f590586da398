/*
 * Runs locations through the app's own route table and checks which query values end up in the
 * records parameters. A route takes in the queries it knows and drops the others, so a stray one
 * does not change the page.
 */
#include "features/records/records_parameters.h"

#include "app/app_routes.h"
#include "app/medicine_draft_guard.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace records_parameters_test {

TEST(RecordsParameters, EachRouteReadsOnlyItsOwnQueries) {
  MedicineDraftGuard guard;
  const Router router(carveloRoutes({}, guard));
  // Escapes are decoded, so b%2F1 becomes b/1. An unknown report view falls back to sales and
  // still keeps its reference, while a route outside the records pages gives no parameters at all.
  const struct {
    const char* location;
    std::optional<RecordsParameters> expected;
  } cases[] = {
      {"/stock?batchId=b%2F1&reference=x", RecordsParameters{.view = RecordView::stock, .batchId = "b/1"}},
      {"/alerts?batchId=b1", RecordsParameters{.view = RecordView::alerts}},
      {"/transactions?medicineId=m&reference=r&batchId=b&lineId=l",
       RecordsParameters{
           .view = RecordView::transactions, .medicineId = "m", .reference = "r", .batchId = "b", .lineId = "l"}},
      {"/reports", RecordsParameters{.view = RecordView::sales, .reportMode = true}},
      {"/reports?view=stock", RecordsParameters{.view = RecordView::stock, .reportMode = true}},
      {"/reports?view=nothing&reference=PUR-1&batchId=b",
       RecordsParameters{.view = RecordView::sales, .reportMode = true, .reference = "PUR-1"}},
      {"/reports?view=purchases&reference=PUR-1",
       RecordsParameters{.view = RecordView::purchases, .reportMode = true, .reference = "PUR-1"}},
      {"/sales", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(recordsParametersOf(router.match(QString::fromLatin1(row.location))), row.expected) << row.location;
  }
}

}  // namespace records_parameters_test
}  // namespace carvelo
