/*
 * Checks the pure functions behind mobile navigation: where back leads, whether a page counts as
 * secondary, which return targets are accepted, which bottom bar entry belongs to a path, and when
 * the labels fit. They take strings and numbers, so no application object or widget is created.
 */
#include "ui/shell/mobile_shell_navigation.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_shell_navigation_test {

// One row of the back table: the inputs path and location, then the expected back target and
// whether the page is secondary. The path carries no query; the location may.
struct BackCase {
  const char* path;
  const char* location;  // nullptr: none
  const char* target;
  bool secondary;
};

class MobileBackTest : public ::testing::TestWithParam<BackCase> {};

TEST_P(MobileBackTest, FirstRuleThatAppliesWins) {
  const BackCase& c = GetParam();
  // A null pointer becomes an absent optional, which is a different input from an empty location.
  const std::optional<QString> location =
      c.location ? std::optional<QString>(QString::fromUtf8(c.location)) : std::nullopt;
  EXPECT_EQ(mobileBackLocation(QString::fromUtf8(c.path), location), QString::fromUtf8(c.target));
  EXPECT_EQ(isSecondaryPage(QString::fromUtf8(c.path), location), c.secondary);
}

// The rows show which rule wins. A valid returnTo beats the parent path, so /medicines/m1 with
// %2Fsales leads to /sales, while a refused one falls back to /medicines. An open batchId is
// removed first and the rest of the query stays, giving /medicines/m1?tab=2. The analytics row
// shows that a specific back target does not make a page secondary.
INSTANTIATE_TEST_SUITE_P(
    BackTargets, MobileBackTest,
    ::testing::Values(
        BackCase{"/medicines/m1/batches", nullptr, "/medicines/m1", true},
        BackCase{"/medicines/m1", nullptr, "/medicines", true}, BackCase{"/medicines", nullptr, "/dashboard", false},
        BackCase{"/medicines/m1", "/medicines/m1?batchId=b1&tab=2", "/medicines/m1?tab=2", true},
        BackCase{"/medicines/m1", "/medicines/m1?batchId=b1", "/medicines/m1", true},
        BackCase{"/medicines/m%201/edit", nullptr, "/medicines/m%201", true},
        BackCase{"/medicines/m1", "/medicines/m1?returnTo=%2Fsales", "/sales", true},
        BackCase{"/stock", "/stock?returnTo=%2Fsales%3Fx%3D1", "/sales?x=1", true},
        BackCase{"/medicines/m1", "/medicines/m1?returnTo=https%3A%2F%2Fevil.example%2Fx", "/medicines", true},
        BackCase{"/medicines/m1", "/medicines/m1?returnTo=%2F%2Fevil.example%2Fx", "/medicines", true},
        BackCase{"/medicines/m1", "/medicines/m1?returnTo=sales", "/medicines", true},
        BackCase{"/customers", "/customers?partyId=p1", "/customers", true},
        BackCase{"/customers", "/customers", "/dashboard", false}, BackCase{"/invoices", nullptr, "/sales", true},
        BackCase{"/analytics", "/analytics?medicineId=m%201", "/medicines/m%201", false},
        BackCase{"/analytics", nullptr, "/dashboard", false}, BackCase{"/sales", "/sales", "/dashboard", false}),
    [](const auto& info) { return "Rule" + std::to_string(info.index); });

// One leading slash is required, and a second slash or a backslash after it is refused, because
// URL parsers can read either form as the start of a host name.
TEST(SafeReturnTarget, OnlyPathsOfThisApplication) {
  EXPECT_EQ(safeReturnTarget(QStringLiteral("/sales")), QStringLiteral("/sales"));
  for (const char* value : {"https://x.example/", "//x.example/sales", "/\\x.example", "sales", "", "javascript:1"}) {
    EXPECT_FALSE(safeReturnTarget(QString::fromUtf8(value)).has_value()) << value;
  }
}

// Matching works on whole path segments: /medicines/m1 belongs to entry 1, but /dashboardx is not
// the dashboard and lands on 4, the entry for paths that no other entry claims.
TEST(MobileNavigationIndex, FollowsThePath) {
  struct Case {
    const char* path;
    int index;
  };
  for (const Case& c : {Case{"/dashboard", 0}, Case{"/medicines/m1", 1}, Case{"/sales", 2}, Case{"/alerts", 3},
                        Case{"/settings", 4}, Case{"/dashboardx", 4}}) {
    EXPECT_EQ(mobileNavigationIndex(QString::fromUtf8(c.path)), c.index) << c.path;
  }
}

// With a base size of 14, the scale 1.25 gives 17.5 points and 1.3 gives 18.2. The middle case is
// exactly 18 and still shows the labels, so the limit is inclusive.
TEST(MobileNavigationLabels, HiddenAboveEighteenPoints) {
  EXPECT_TRUE(showsAllNavigationLabels(1.25));
  EXPECT_TRUE(showsAllNavigationLabels(18.0 / 14));
  EXPECT_FALSE(showsAllNavigationLabels(1.3));
}

}  // namespace mobile_shell_navigation_test
}  // namespace carvelo
