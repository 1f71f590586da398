/*
 * Goes to the settings route in a running app and expects the page to be the settings screen
 * itself, working on the app's scope. An edited preference must register with the scope's draft
 * guard, and the guard must be clear again once the app is destroyed.
 */
#include "features/settings/settings_screen.h"

#include "app/app_scope.h"
#include "features/ledger/ledger_test_support.h"
#include "features/settings/clinic_preferences_controller.h"
#include "ui/app/app_pages.h"
#include "ui/app/carvelo_app.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace settings_route_test {

TEST(SettingsPageTest, TheRouteBuildsTheScreenOverItsScopeAndGuardsItsDraft) {
  testing::ensureWidgetApplication();

  AppScope scope(AppScopeOverrides{.repository = testing::demoSession(), .pages = carveloPages()});
  {
    CarveloApp app(scope, false);
    scope.routerProvider().go(QStringLiteral("/settings"));
    testing::settleEvents();
    auto* screen = qobject_cast<DemoSettingsScreen*>(app.page());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isDatabaseForm());
    // The form is not there at once after the route change, so the test waits before typing into
    // it.
    testing::waitUntil([&] { return screen->preferencesForm() != nullptr; });
    ASSERT_NE(screen->preferencesForm(), nullptr);
    screen->preferencesForm()->controller().setValue(preference_keys::pan, QStringLiteral("42"));
    EXPECT_TRUE(scope.medicineDraftGuardProvider().hasChanges());
  }
  testing::settleEvents();
  EXPECT_FALSE(scope.medicineDraftGuardProvider().hasChanges());
}

}  // namespace settings_route_test
}  // namespace carvelo
