#include "app/routed_page.h"

#include "app/app_routes.h"
#include "app/medicine_draft_guard.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace routed_page_test {

struct FreshPageCase {
  const char* from;
  const char* to;
  bool fresh;
};

class NeedsFreshPage : public ::testing::TestWithParam<FreshPageCase> {};

TEST_P(NeedsFreshPage, OnlyAnotherPageOrReportBuildsAnew) {
  MedicineDraftGuard guard;
  const Router router(carveloRoutes({}, guard), kInitialLocation);
  const FreshPageCase& c = GetParam();
  EXPECT_EQ(needsFreshPage(router.match(c.from), router.match(c.to)), c.fresh) << c.from << " -> " << c.to;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsFreshPage,
    ::testing::Values(FreshPageCase{"/transactions?medicineId=a", "/transactions?medicineId=b", false},
                      FreshPageCase{"/stock", "/stock?batchId=x", false},
                      FreshPageCase{"/medicines/a", "/medicines/a?batchId=1", false},
                      FreshPageCase{"/medicines/a", "/medicines/b", true}, FreshPageCase{"/sales", "/purchases", true},
                      FreshPageCase{"/reports?view=returns", "/reports?view=returns&reference=r", true},
                      FreshPageCase{"/nowhere", "/nowhere?x=1", true}, FreshPageCase{"/dashboard", "/nowhere", true}));

}  // namespace routed_page_test
}  // namespace carvelo
