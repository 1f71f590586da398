/*
 * Checks the functions that turn the access state into the words of the access screen: the display
 * mode, the heading, the chooser labels and the message for a rejected field. accessDisplayMode()
 * picks a mode from two flags and the state, and accessHeading() takes that mode together with the
 * state, the reset choice and the access-request address. The tables pair inputs with exact texts,
 * so a change of wording has to be made here too. No widget is built.
 */
#include "features/access/customer_access_texts.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace customer_access_texts_test {

using Mode = AccessDisplayMode;
using Access = CustomerAccess;

TEST(CustomerAccessDisplayMode, ProfileWinsThenCheckingThenTheSignInForm) {
  struct Row {
    bool ready;
    bool needsProfile;
    Access access;
    Mode mode;
  };
  // Profile mode takes both flags: with `ready` alone or `needsProfile` alone, the checking state
  // still gives the checking mode. Once profile is ruled out the state decides, and `ready` makes
  // no difference to signInExpired.
  const Row rows[] = {
      {true, true, Access::checking, Mode::profile},
      {true, true, Access::login, Mode::profile},
      {true, true, Access::denied, Mode::profile},
      {true, false, Access::checking, Mode::checking},
      {false, true, Access::checking, Mode::checking},
      {false, false, Access::login, Mode::signInForm},
      {false, false, Access::signInExpired, Mode::signInForm},
      {true, false, Access::signInExpired, Mode::signInForm},
      {false, false, Access::chooseBusiness, Mode::stateView},
      {false, false, Access::deploymentPending, Mode::stateView},
      {false, false, Access::waitingForApproval, Mode::stateView},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(accessDisplayMode(row.ready, row.needsProfile, row.access), row.mode)
        << row.ready << row.needsProfile << static_cast<int>(row.access);
  }
}

TEST(CustomerAccessHeading, EveryStateHasItsTitleAndSubtitle) {
  // Passed for every state, though just the noBusiness subtitle shows it, followed by a full stop.
  const QString address = QStringLiteral("https://carvelo.example/request-access");
  struct Row {
    Access access;
    const char* title;
    const char* subtitle;
  };
  const Row rows[] = {
      {Access::checking, "Opening CARVELO", "Checking your access."},
      {Access::login, "Sign in", "Sign in to manage your medicine business."},
      {Access::signInExpired, "Sign in again",
       "Your session expired or was rejected. Enter your email and password to continue."},
      {Access::waitingForApproval, "Device approval required",
       "Ask your shop administrator to approve this device. Then check again."},
      {Access::businessPendingApproval, "Shop approval pending",
       "Your shop is registered but CARVELO has not approved it yet. Check again after approval."},
      {Access::denied, "Access unavailable",
       "Your account or this device doesn\u2019t have access. Contact your shop administrator."},
      {Access::unavailable, "Shop service unavailable",
       "CARVELO couldn\u2019t reach your shop service. Try again or contact support."},
      {Access::internetUnavailable, "Internet connection needed",
       "Connect to the internet to sign in, then try again."},
      {Access::authenticationUnavailable, "Sign-in service unavailable",
       "Try signing in again in a few minutes. Contact support if the problem continues."},
      {Access::workspaceUnavailable, "Workspace unavailable",
       "CARVELO couldn\u2019t open this device\u2019s workspace. Restart the app or contact support."},
      {Access::deploymentPending, "Workspace setup pending",
       "The shop service responded. Ask your CARVELO administrator to complete the workspace checks."},
      {Access::chooseBusiness, "Choose your business",
       "Your account belongs to more than one business. Choose the one to open on this device."},
      {Access::noBusiness, "No business found",
       "This account isn\u2019t linked to a CARVELO business yet. To get started, request access at "
       "https://carvelo.example/request-access."},
      {Access::deviceTimeInvalid, "Check this device\u2019s clock",
       "CARVELO couldn\u2019t confirm your access. Reconnect to the internet and try again. If it continues, turn on "
       "automatic date and time."},
  };
  // Ties the table to a fixed count, so a row can't be dropped unnoticed; a row added for a new
  // state must raise the number too.
  EXPECT_EQ(std::size(rows), 14u);
  for (const Row& row : rows) {
    const AccessHeading heading =
        accessHeading(accessDisplayMode(false, false, row.access), row.access, false, address);
    EXPECT_EQ(heading.title, QString::fromUtf8(row.title));
    EXPECT_EQ(heading.subtitle, QString::fromUtf8(row.subtitle));
    // Every apostrophe is the typographic one.
    EXPECT_FALSE(heading.title.contains('\'') || heading.subtitle.contains('\'')) << row.title;
  }
}

TEST(CustomerAccessHeading, ResetAndProfileModesHaveTheirOwn) {
  const AccessHeading reset{"Reset your password", "Enter the email address for your account."};
  EXPECT_EQ(accessHeading(Mode::signInForm, Access::login, true, {}), reset);
  // Reset replaces the expired-session heading too, not just the plain sign-in one.
  EXPECT_EQ(accessHeading(Mode::signInForm, Access::signInExpired, true, {}), reset);
  // Reset mode outlives the form; elsewhere it says nothing.
  EXPECT_EQ(accessHeading(Mode::stateView, Access::denied, true, {}).title, "Access unavailable");
  const AccessHeading profile{"Set up your business", "Add your business details to get started."};
  // The reset choice is on and the access is denied, yet neither shows in the heading: profile
  // mode comes first.
  EXPECT_EQ(accessHeading(Mode::profile, Access::denied, true, {}), profile);
  // A build without the access-request page leaves its sentence out.
  EXPECT_EQ(accessHeading(Mode::stateView, Access::noBusiness, false, {}).subtitle,
            QString::fromUtf8("This account isn\u2019t linked to a CARVELO business yet."));
}

TEST(CustomerAccessChooserLabels, RolesStatusesAndBlankNames) {
  // `auditor` and the empty role have no label of their own and fall back to Member, so the raw
  // value isn't shown.
  const std::pair<const char*, const char*> roles[] = {
      {"owner", "Owner"},   {"manager", "Manager"}, {"cashier", "Cashier"}, {"inventoryOperator", "Inventory"},
      {"viewer", "Viewer"}, {"auditor", "Member"},  {"", "Member"},
  };
  for (const auto& [role, label] : roles) EXPECT_EQ(businessRoleLabel(role), label) << role;
  EXPECT_EQ(businessStatusLabel("active"), "Active");
  EXPECT_EQ(businessStatusLabel("pendingApproval"), "Waiting for CARVELO approval");
  EXPECT_EQ(businessStatusLabel("suspended"), "Not available");
  // Outer spaces are cut before the name is tested for being blank, so three spaces and an empty
  // name both give the id.
  EXPECT_EQ(businessChoiceTitle("shop-1", "  Kathmandu Pharmacy "), "Kathmandu Pharmacy");
  EXPECT_EQ(businessChoiceTitle("shop-1", "   "), "shop-1");
  EXPECT_EQ(businessChoiceTitle("shop-1", ""), "shop-1");
}

TEST(CustomerAccessFieldChecks, EachFieldAndItsMessage) {
  struct Row {
    AccessField field;
    const char* text;
    const char* message;  // empty: accepted
  };
  // E-mail and business name are judged without their outer spaces, so three spaces count as
  // empty. The password is judged as typed: three spaces pass and the empty text is refused. The
  // address is optional, so an empty one is accepted.
  const Row rows[] = {
      {AccessField::email, "ann@shop.np", ""},
      {AccessField::email, "  ann@shop.np  ", ""},
      {AccessField::email, "ann", "Enter your email address."},
      {AccessField::email, "   ", "Enter your email address."},
      {AccessField::password, "x", ""},
      {AccessField::password, "   ", ""},
      {AccessField::password, "", "Enter your password."},
      {AccessField::businessName, "Ann Pharmacy", ""},
      {AccessField::businessName, "  ", "Enter your business name."},
      {AccessField::address, "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(accessFieldMessage(row.field, row.text), row.message) << row.text;
  }
}

}  // namespace customer_access_texts_test
}  // namespace carvelo
