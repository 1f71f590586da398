/*
 * Goes to the settings route in a running app and checks that the page holds a screen bound to the
 * app's scope. An edit in the preferences form must then count as an unsaved draft in the scope's
 * guard for as long as the app lives.
 */
#include "features/settings/settings_page.h"

#include "app/app_scope.h"
#include "app/ui/app_pages.h"
#include "app/ui/carvelo_app.h"
#include "features/ledger/clinic_preferences_controller.h"
#include "features/ledger/ledger_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace {

TEST(SettingsPageTest, RouteBuildsTheScreenInsideTheAppAndGuardsItsDraft) {
  testing::ensureWidgetApplication();
  SettingsPage alone;
  EXPECT_EQ(alone.screen(), nullptr);

  AppScope scope(AppScopeOverrides{.repository = testing::demoSession(), .pages = carveloPages()});
  {
    // The inner block ends the app while the scope lives on, so the guard can still be asked
    // afterwards.
    CarveloApp app(scope, false);
    scope.routerProvider().go(QStringLiteral("/settings"));
    testing::settleEvents();
    auto* page = qobject_cast<SettingsPage*>(app.page());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->screen(), nullptr);
    EXPECT_FALSE(page->screen()->isDatabaseForm());
    testing::waitUntil([&] { return page->screen()->preferencesForm() != nullptr; });
    ASSERT_NE(page->screen()->preferencesForm(), nullptr);
    page->screen()->preferencesForm()->controller().setValue(preference_keys::pan, QStringLiteral("42"));
    EXPECT_TRUE(scope.medicineDraftGuardProvider().hasChanges());
  }
  testing::settleEvents();
  EXPECT_FALSE(scope.medicineDraftGuardProvider().hasChanges());
}

}  // namespace
}  // namespace carvelo
