/*
 * Checks the route table against the navigation destinations, the page titles and ids, and the
 * widgets that the page factories build. Two tests walk the whole table, so a new route is covered
 * as soon as it is listed there. The widget tests call a factory in two steps, first with the page
 * and scope, then with a route match, and own the resulting widget themselves.
 */
#include "ui/app/app_pages.h"

#include "app/destinations.h"
#include "features/access/customer_account_screen.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/sync/demo_sync_screen.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/design_test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace carvelo {
namespace app_pages_test {

TEST(AppPages, EveryDestinationRouteIsTitledAfterItsDestination) {
  // Routes without a destination are skipped silently, so the count is what notices a destination
  // whose path no longer equals a route's pattern. Adding or removing a matching pair means
  // changing the expected number.
  int matched = 0;
  for (const PageRoute& route : pageRoutes()) {
    for (const Destination& destination : navigationDestinations()) {
      if (destination.path != route.pattern) continue;
      EXPECT_EQ(pageTitle(route.page), destination.label) << route.pattern.toStdString();
      ++matched;
    }
  }
  EXPECT_EQ(matched, 18);
}

TEST(AppPages, MedicineFormAndDetailsHaveTheirOwnTitles) {
  EXPECT_EQ(pageTitle(RoutePage::medicineNew), "Register medicine");
  EXPECT_EQ(pageTitle(RoutePage::medicineEdit), "Edit medicine");
  EXPECT_EQ(pageTitle(RoutePage::medicineBatchNew), "Add batch");
  EXPECT_EQ(pageTitle(RoutePage::medicineDetails), "Medicine details");
}

TEST(AppPages, PageIdsAreUnique) {
  // A repeated id collapses in the set, which then ends up smaller than the route table.
  QSet<QString> ids;
  for (const PageRoute& route : pageRoutes()) ids.insert(pageIdOf(route.page));
  EXPECT_EQ(ids.size(), pageRoutes().size());
  EXPECT_EQ(pageIdOf(RoutePage::medicineEdit), "medicines-medicineId-edit");
}

TEST(AppPages, EveryRouteBuildsAPageAndAPlaceholderShowsItsTitleOnly) {
  // Qt needs an application object before the first widget is constructed.
  testing::ensureApplication();
  const ScopedPages pages = carveloPages();
  AppScope scope;
  for (const PageRoute& route : pageRoutes()) {
    // The unique_ptr deletes each page before the next route is built, and the last one before the
    // scope it was built with goes away.
    std::unique_ptr<QWidget> page(pages(route.page, scope)(RouteMatch{}));
    ASSERT_NE(page, nullptr) << route.pattern.toStdString();
    auto* placeholder = qobject_cast<PlaceholderPage*>(page.get());
    // The checks below hold for placeholders alone; for a finished screen, this test asks just
    // that the factory returns a widget.
    if (!placeholder) continue;  // the screen itself has arrived
    EXPECT_EQ(placeholder->title(), pageTitle(route.page));
    auto* frame = page->findChild<ApplicationPage*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pageId(), pageIdOf(route.page));
    EXPECT_NE(page->findChild<ApplicationPageHeader*>(), nullptr);
    // Nothing that could pass for data: the labels are the title alone.
    for (const QLabel* label : page->findChildren<QLabel*>()) {
      // Empty labels are let through because they show no text.
      EXPECT_TRUE(label->text().isEmpty() || label->text() == pageTitle(route.page)) << label->text().toStdString();
    }
  }
}

TEST(AppPages, TheSyncRouteIsTheAccountPageWithAWorkspaceSessionAndTheDeviceSyncScreenOtherwise) {
  testing::ensureApplication();
  const ScopedPages pages = carveloPages();
  AppScope local;
  std::unique_ptr<QWidget> page(pages(RoutePage::sync, local)(RouteMatch{}));
  EXPECT_NE(qobject_cast<DemoSyncScreen*>(page.get()), nullptr);

  // The session override is the one difference from the scope above, so it alone decides which
  // screen the same route builds.
  AppScope signedIn(
      AppScopeOverrides{.authenticatedWorkspaceSession = std::make_shared<testing::FakeWorkspaceAccessSession>()});
  std::unique_ptr<QWidget> account(pages(RoutePage::sync, signedIn)(RouteMatch{}));
  EXPECT_EQ(qobject_cast<DemoSyncScreen*>(account.get()), nullptr);
  EXPECT_NE(qobject_cast<CustomerAccountScreen*>(account.get()), nullptr);
}

}  // namespace app_pages_test
}  // namespace carvelo
