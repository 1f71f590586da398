// The signed-in access flow of a shop's devices, each an app as a hosted production build runs it, against
// carvelo-syncd in a process of its own: the consent ticked at sign-in holds through the device's approval, a new
// shop's owner meets the profile form without the main app first, a device does not ask for a profile the shop
// already has, and roles that may not save the profile open the shop without being asked for it.

#include "data/hosted/hosted_sync_consent_store.h"
#include "e2e/two_device_shop.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>

namespace carvelo::testing {
namespace access_flow_test {

using namespace two_device_shop;

const QString kProfileTitle = QStringLiteral("Set up your business");

void completeProfile(CustomerAccessController& screen, const QString& name) {
  screen.setText(AccessField::businessName, name);
  runOnScreen(screen, [&] { screen.submit(); });
}

std::optional<QString> clinicOf(ServiceBackedDevice& app) {
  return snapshotOf(app.replicaPath())->ledger().settings().value(QStringLiteral("clinic"));
}

// The owner ticks "Connect and sync this device" at sign-in; the device waits for its approval, and once the
// app's own re-check finds it approved, the consent is given without the deployment view asking the owner to
// see the administrator. A manager's device, approved through "Check approval", joins the same way.
TEST_F(TwoDeviceShopTest, ConsentTickedAtSignInHoldsThroughTheDevicesApproval) {
  const Member owner = member("owner");
  ServiceBackedDevice& a = device(QStringLiteral("a"));
  CustomerAccessController screen(a.session());
  signInOnScreen(screen, owner.email, kPassword, true);
  ASSERT_EQ(a.session().access(), CustomerAccess::waitingForApproval) << a.traces.join(u'\n').toStdString();
  EXPECT_FALSE(a.session().consentGiven());
  service_->admin({"approve-device", shop_, a.replicaDeviceId().toStdString()});

  // What the signed-in root runs every 20 s while the device waits.
  a.connect({.checkingApproval = true});
  ASSERT_TRUE(waitUntil([&] { return !screen.busy() && screen.heading().title == kProfileTitle; }, 60000))
      << screen.heading().title.toStdString() << "\n"
      << a.traces.join(u'\n').toStdString();
  EXPECT_TRUE(a.session().consentGiven());
  EXPECT_TRUE(awaitOnEventLoop(a.consent().allows(QString::fromStdString(owner.uid), a.replicaDeviceId())));
  completeProfile(screen, QStringLiteral("Hillside Pharmacy"));
  ASSERT_FALSE(a.session().needsBusinessProfile());

  const Member manager = member("manager");
  ServiceBackedDevice& b = device(QStringLiteral("b"));
  ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("b"), manager, true));
  EXPECT_FALSE(b.session().needsBusinessProfile());
  EXPECT_EQ(clinicOf(b), QStringLiteral("Hillside Pharmacy"));
}

// The main app of a new shop's first device never shows before the profile form the owner must fill first.
TEST_F(TwoDeviceShopTest, ANewShopsOwnerMeetsTheProfileFormWithoutTheMainAppFirst) {
  const Member owner = member("owner");
  ServiceBackedDevice& a = device(QStringLiteral("a"));
  AuthenticatedWorkspaceSession& session = a.session();
  AppLifecycle lifecycle(AppLifecycleState::resumed);
  AuthenticatedApp root(std::shared_ptr<WorkspaceAccessSession>(&session, [](WorkspaceAccessSession*) {}),
                        ApplicationEnvironment(ApplicationMode::sync, "", ""),
                        {.messenger = std::make_shared<FrontWindow>(), .lifecycle = &lifecycle});
  ASSERT_TRUE(waitUntil([&] { return root.accessChecked() && session.access() == CustomerAccess::login; }));
  bool mainAppShown = false;
  QObject::connect(&session, &WorkspaceAccessSession::changed, &root,
                   [&] { mainAppShown = mainAppShown || root.mainApp() != nullptr; });

  CustomerAccessController screen(session);
  ASSERT_NO_FATAL_FAILURE(admit(a, screen, QStringLiteral("a"), owner));
  EXPECT_EQ(screen.heading().title, kProfileTitle);
  EXPECT_FALSE(mainAppShown);
  EXPECT_EQ(root.mainApp(), nullptr);

  completeProfile(screen, QStringLiteral("Hillside Pharmacy"));
  EXPECT_NE(root.mainApp(), nullptr);
}

// The owner and a manager set up their desktops at the same time: both are asked for the new shop's profile. The
// owner saves it first; the manager's desktop takes it with its next regular access check instead of asking for
// it again.
TEST_F(TwoDeviceShopTest, ADeviceDoesNotAskForTheProfileTheShopAlreadyHas) {
  const Member owner = member("owner");
  const Member manager = member("manager");
  ServiceBackedDevice& a = device(QStringLiteral("a"));
  CustomerAccessController ownerScreen(a.session());
  ASSERT_NO_FATAL_FAILURE(admit(a, ownerScreen, QStringLiteral("a"), owner));
  ServiceBackedDevice& b = device(QStringLiteral("b"));
  CustomerAccessController managerScreen(b.session());
  ASSERT_NO_FATAL_FAILURE(admit(b, managerScreen, QStringLiteral("b"), manager));
  ASSERT_EQ(ownerScreen.heading().title, kProfileTitle);
  ASSERT_EQ(managerScreen.heading().title, kProfileTitle);

  completeProfile(ownerScreen, QStringLiteral("Hillside Pharmacy"));
  ASSERT_FALSE(a.session().needsBusinessProfile());
  expectSettled(a, "A");

  // The root's regular access check.
  b.finish(b.session().resumeCustomerAccess(true));
  EXPECT_EQ(clinicOf(b), QStringLiteral("Hillside Pharmacy"));
  EXPECT_FALSE(b.session().needsBusinessProfile()) << b.traces.join(u'\n').toStdString();
  EXPECT_NE(managerScreen.heading().title, kProfileTitle);
  EXPECT_TRUE(b.session().workspaceReady());
}

// A cashier, an inventory operator and a viewer, none of whom may save the shop's preferences, open a shop that
// has no profile yet without the form they could not save, and take the owner's profile once it is synced.
TEST_F(TwoDeviceShopTest, RolesThatMayNotSaveTheProfileOpenAShopWithoutOne) {
  const char* const roles[] = {"cashier", "inventoryOperator", "viewer"};
  for (const char* role : roles) {
    SCOPED_TRACE(role);
    const QString name = QString::fromLatin1(role);
    ServiceBackedDevice& app = device(name);
    CustomerAccessController screen(app.session());
    ASSERT_NO_FATAL_FAILURE(admit(app, screen, name, member(role)));
    EXPECT_FALSE(app.session().needsBusinessProfile());
    EXPECT_NE(screen.heading().title, kProfileTitle);
    EXPECT_NE(screen.displayMode(), AccessDisplayMode::profile);
    EXPECT_EQ(clinicOf(app), std::nullopt);
  }

  ServiceBackedDevice& owner = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(owner, QStringLiteral("owner"), member("owner")));
  // The profile's push may still be on its way after the form closed.
  sync(owner);
  for (std::size_t index = 0; index < std::size(roles); ++index) {
    SCOPED_TRACE(roles[index]);
    sync(*devices_.at(index));
    EXPECT_EQ(clinicOf(*devices_.at(index)), QStringLiteral("Hillside Pharmacy"));
  }
}

}  // namespace access_flow_test
}  // namespace carvelo::testing
