#include "app/destinations.h"

#include "app/app_routes.h"
#include "app/medicine_draft_guard.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace destinations_test {

TEST(Destinations, EighteenInDisplayOrder) {
  const QList<Destination>& list = navigationDestinations();
  ASSERT_EQ(list.size(), 18);
  EXPECT_EQ(list.first(), (Destination{"/dashboard", "Dashboard", "dashboard_outlined", "", "D1"}));
  EXPECT_EQ(list.at(5), (Destination{"/sales", "Sales & Billing", "shopping_cart_outlined", "BUSINESS", "D4"}));
  EXPECT_EQ(list.at(12).code, "D4 / D7");
  EXPECT_EQ(list.last(), (Destination{"/settings", "Settings", "settings_outlined", "SYSTEM", "D7"}));
  QStringList sections;
  for (const Destination& destination : list) {
    if (sections.isEmpty() || sections.last() != destination.section) sections.append(destination.section);
  }
  EXPECT_EQ(sections, QStringList({"", "INVENTORY", "BUSINESS", "MONITORING", "SYSTEM"}));
}

TEST(Destinations, EveryPathHasAPage) {
  MedicineDraftGuard guard;
  const Router router(carveloRoutes({}, guard));
  for (const Destination& destination : navigationDestinations()) {
    EXPECT_TRUE(routePageOf(router.match(destination.path))) << destination.path.toStdString();
  }
}

}  // namespace destinations_test
}  // namespace carvelo
