/*
 * Checks the route table through a real router: which page a location resolves to, how a location
 * is rewritten, and when leaving a page is held back. The fixture builds the router from
 * `carveloRoutes` without page factories, so no widgets are needed, and shares its draft guard
 * with the table. Tests either call `match`, which only resolves a location, or `go`, which moves
 * the router and consults the guard.
 */
#include "app/app_routes.h"

#include "app/event_loop_support.h"
#include "app/medicine_draft_guard.h"
#include "core/async/futures.h"

#include <gtest/gtest.h>

#include <ostream>

namespace carvelo {
namespace app_routes_test {

class AppRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  MedicineDraftGuard guard;
  // Declared after `guard` because members are initialised in declaration order and the table
  // takes the guard.
  Router router{carveloRoutes({}, guard), kInitialLocation};

  std::optional<RoutePage> pageAt(const QString& location) { return routePageOf(router.match(location)); }
};

struct PageCase {
  const char* location;
  RoutePage page;
};

// GoogleTest finds this overload by the argument's namespace and prints the location instead of
// the raw bytes of the struct.
void PrintTo(const PageCase& row, std::ostream* out) { *out << row.location; }

class AppRoutePages : public AppRoutesTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(AppRoutePages, ResolveInTableOrder) {
  EXPECT_EQ(pageAt(GetParam().location), GetParam().page) << GetParam().location;
}

// Order matters where patterns overlap: "/medicines/new" has to reach its own page before
// ":medicineId" can take "new" as an id. With "/edit" behind it, "new" is an ordinary id, so
// "/medicines/new/edit" is the edit page.
INSTANTIATE_TEST_SUITE_P(
    Locations, AppRoutePages,
    ::testing::Values(PageCase{"/", RoutePage::dashboard}, PageCase{"/dashboard", RoutePage::dashboard},
                      PageCase{"/analytics?medicineId=m1", RoutePage::analytics},
                      PageCase{"/medicines", RoutePage::medicines}, PageCase{"/medicines/new", RoutePage::medicineNew},
                      PageCase{"/medicines/m1/edit", RoutePage::medicineEdit},
                      PageCase{"/medicines/m1/batches/new", RoutePage::medicineBatchNew},
                      PageCase{"/medicines/new/edit", RoutePage::medicineEdit},
                      PageCase{"/medicines/m1", RoutePage::medicineDetails}, PageCase{"/sales", RoutePage::sales},
                      PageCase{"/purchases", RoutePage::purchases}, PageCase{"/settings", RoutePage::settings},
                      PageCase{"/stock", RoutePage::stock}, PageCase{"/alerts", RoutePage::alerts},
                      PageCase{"/transactions", RoutePage::transactions}, PageCase{"/reports", RoutePage::reports},
                      PageCase{"/invoices", RoutePage::invoices}, PageCase{"/sync", RoutePage::sync},
                      PageCase{"/customers", RoutePage::customers}, PageCase{"/suppliers", RoutePage::suppliers},
                      PageCase{"/payments", RoutePage::payments}, PageCase{"/returns", RoutePage::returns},
                      PageCase{"/expenses", RoutePage::expenses}, PageCase{"/reminders", RoutePage::reminders}));

TEST_F(AppRoutesTest, StartsAtTheDashboardAndUnknownPathsFindNoPage) {
  EXPECT_EQ(router.location(), "/dashboard");
  EXPECT_EQ(router.current().route->name, "dashboard");
  // An id whose UTF-8 is cut off is no id at all, never the part before the cut.
  for (const char* unknown :
       {"/nope", "/medicines/m1/batches", "/sales/x", "/medicines/abc%E2%82/edit", "/medicines/%C3"}) {
    // E2 82 begins a three-byte UTF-8 sequence and C3 a two-byte one, so both ids end in the
    // middle of a character.
    const RouteMatch match = router.match(unknown);
    EXPECT_FALSE(match.found()) << unknown;
    EXPECT_FALSE(routePageOf(match)) << unknown;
  }
}

// The redirect moves `medicineId` from the query into the path and leaves the other parameters in
// their order. The slash of "a/b" stays encoded as %2F in the location, since a bare one would
// split the path into another segment; it is decoded only when the parameter is read.
TEST_F(AppRoutesTest, MedicinesWithAnIdRedirectsToItsDetails) {
  const RouteMatch match = router.match("/medicines?batchId=b%201&medicineId=a%2Fb&x=1");
  EXPECT_EQ(routePageOf(match), RoutePage::medicineDetails);
  EXPECT_EQ(match.location, "/medicines/a%2Fb?batchId=b%201&x=1");
  EXPECT_EQ(match.pathParameter("medicineId"), "a/b");
  EXPECT_EQ(match.query("batchId"), "b 1");
  EXPECT_EQ(match.query("x"), "1");
  // Without the parameter there is no redirect.
  EXPECT_EQ(router.match("/medicines?batchId=b1").location, "/medicines?batchId=b1");
  // An empty id counts as no id, so the list page stays.
  EXPECT_EQ(routePageOf(router.match("/medicines?medicineId=")), RoutePage::medicines);
}

TEST_F(AppRoutesTest, ReportsViewIsNamedExactlyElseSales) {
  EXPECT_EQ(reportsView(router.match("/reports?view=returns")), RecordView::returns);
  EXPECT_EQ(reportsView(router.match("/reports?view=customerBalances")), RecordView::customerBalances);
  // The comparison is case-sensitive, so "Returns" falls back to sales just as a missing parameter
  // does.
  EXPECT_EQ(reportsView(router.match("/reports?view=Returns")), RecordView::sales);
  EXPECT_EQ(reportsView(router.match("/reports")), RecordView::sales);
}

TEST_F(AppRoutesTest, GuardedPagesAskTheDraftGuard) {
  int dialogs = 0;
  guard.setConfirmation([&](QObject*) {
    ++dialogs;
    // The answer is already finished when returned, so the outcome of `go` can be checked on the
    // next line.
    return readyFuture(false);
  });
  // Only the variable's address matters: it identifies the registration and is passed again to
  // remove it.
  int owner = 0;
  guard.registerChanges(&owner, [] { return true; });

  router.go("/alerts");  // leaving the dashboard never asks
  EXPECT_EQ(router.location(), "/alerts");
  // The alerts page is not guarded either, so the single dialog counted below comes from leaving
  // the sale page.
  router.go("/sales");
  router.go("/dashboard");  // leaving the sale page with a draft asks, "Keep editing"
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(router.location(), "/sales");

  // Once the registration is gone the same move goes through, though the confirmation would still
  // answer false.
  guard.unregister(&owner);
  router.go("/dashboard");
  EXPECT_EQ(router.location(), "/dashboard");
}

TEST_F(AppRoutesTest, TheGuardedRowsAreTheEditingPages) {
  QStringList guarded;
  for (const PageRoute& row : pageRoutes()) {
    if (row.exitGuarded) guarded.append(row.pattern);
  }
  // The comparison includes the order, so moving a guarded row within the table also changes this
  // list.
  EXPECT_EQ(guarded, QStringList({"/medicines", "/medicines/new", "/medicines/:medicineId/edit",
                                  "/medicines/:medicineId/batches/new", "/sales", "/purchases", "/settings", "/stock",
                                  "/payments", "/returns", "/expenses", "/reminders"}));
  // The 24 locations tested above cover 22 pages: "/" shares the dashboard and
  // "/medicines/new/edit" shares the edit page.
  EXPECT_EQ(pageRoutes().size(), 22);
}

// The outer function is asked for a factory while the table is being built, before any navigation.
// The factories it returns yield null, which is enough here because only their presence in a route
// is checked.
TEST_F(AppRoutesTest, PageFactoriesAreBoundPerPage) {
  QList<RoutePage> asked;
  const QList<Route> routes = carveloRoutes(
      [&](RoutePage page) -> PageFactory {
        asked.append(page);
        return [](const RouteMatch&) -> QWidget* { return nullptr; };
      },
      guard);
  EXPECT_EQ(asked.size(), 22);
  EXPECT_FALSE(routes.first().page);  // "/" only redirects
  EXPECT_TRUE(routes.last().page);
}

}  // namespace app_routes_test
}  // namespace carvelo
