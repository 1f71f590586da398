/*
 * Turns the access state into the words and view the access screen shows, and checks the text
 * typed into its forms. A caller first reduces the workspace flags and the access state to a
 * display mode, then passes that mode with the same state to get the title and subtitle. The
 * heading comes from a constant table unless the profile or reset form replaces it. The label and
 * field functions stand apart from that path, and the functions keep no state between calls beyond
 * one constant lookup table.
 */
#include "features/access/customer_access_texts.h"

#include <QHash>

namespace carvelo {

namespace {

// Holds plain UTF-16 literals rather than QString so that the table can be constexpr; headingOf
// makes the strings when asked.
struct StateHeading {
  CustomerAccess access;
  const char16_t* title;
  const char16_t* subtitle;
};

// The state views; `noBusiness` adds the access-request address to its line.
constexpr StateHeading kStateHeadings[] = {
    {CustomerAccess::checking, u"Opening CARVELO", u"Checking your access."},
    {CustomerAccess::login, u"Sign in", u"Sign in to manage your medicine business."},
    {CustomerAccess::signInExpired, u"Sign in again",
     u"Your session expired or was rejected. Enter your email and password to continue."},
    {CustomerAccess::waitingForApproval, u"Device approval required",
     u"Ask your shop administrator to approve this device. Then check again."},
    {CustomerAccess::businessPendingApproval, u"Shop approval pending",
     u"Your shop is registered but CARVELO has not approved it yet. Check again after approval."},
    {CustomerAccess::denied, u"Access unavailable",
     u"Your account or this device doesn\u2019t have access. Contact your shop administrator."},
    {CustomerAccess::unavailable, u"Shop service unavailable",
     u"CARVELO couldn\u2019t reach your shop service. Try again or contact support."},
    {CustomerAccess::internetUnavailable, u"Internet connection needed",
     u"Connect to the internet to sign in, then try again."},
    {CustomerAccess::authenticationUnavailable, u"Sign-in service unavailable",
     u"Try signing in again in a few minutes. Contact support if the problem continues."},
    {CustomerAccess::workspaceUnavailable, u"Workspace unavailable",
     u"CARVELO couldn\u2019t open this device\u2019s workspace. Restart the app or contact support."},
    {CustomerAccess::deploymentPending, u"Workspace setup pending",
     u"The shop service responded. Ask your CARVELO administrator to complete the workspace checks."},
    {CustomerAccess::chooseBusiness, u"Choose your business",
     u"Your account belongs to more than one business. Choose the one to open on this device."},
    {CustomerAccess::noBusiness, u"No business found", u"This account isn\u2019t linked to a CARVELO business yet."},
    {CustomerAccess::deviceTimeInvalid, u"Check this device\u2019s clock",
     u"CARVELO couldn\u2019t confirm your access. Reconnect to the internet and try again. If it continues, turn on "
     u"automatic date and time."},
};

// Scans the table in order and returns the first match, so a second row for the same state would
// never be reached.
AccessHeading headingOf(CustomerAccess access) {
  for (const StateHeading& row : kStateHeadings) {
    if (row.access == access) return {QString::fromUtf16(row.title), QString::fromUtf16(row.subtitle)};
  }
  // A state without a row gets an empty title and subtitle, so a new state needs a row of its own.
  return {};
}

}  // namespace

// The order of the tests sets the precedence. A missing profile counts only once the workspace is
// ready: with workspaceReady false, needsBusinessProfile true and access login, the result is
// signInForm, not profile.
AccessDisplayMode accessDisplayMode(bool workspaceReady, bool needsBusinessProfile, CustomerAccess access) {
  if (workspaceReady && needsBusinessProfile) return AccessDisplayMode::profile;
  if (access == CustomerAccess::checking) return AccessDisplayMode::checking;
  if (access == CustomerAccess::login || access == CustomerAccess::signInExpired) return AccessDisplayMode::signInForm;
  // Any state not named above lands here, including ones added to the enum later.
  return AccessDisplayMode::stateView;
}

// The mode is tested before the state, so the profile and reset headings replace whatever the
// table holds for `access`.
AccessHeading accessHeading(AccessDisplayMode mode, CustomerAccess access, bool resetMode,
                            const QString& accessRequestAddress) {
  if (mode == AccessDisplayMode::profile) {
    return {QStringLiteral("Set up your business"), QStringLiteral("Add your business details to get started.")};
  }
  // resetMode counts only on the sign-in form; a reset flag left on has no effect in a state view.
  if (mode == AccessDisplayMode::signInForm && resetMode) {
    return {QStringLiteral("Reset your password"), QStringLiteral("Enter the email address for your account.")};
  }
  AccessHeading heading = headingOf(access);
  // A build without the access-request page leaves out the sentence that would name it.
  if (access == CustomerAccess::noBusiness && !accessRequestAddress.isEmpty()) {
    heading.subtitle += QStringLiteral(" To get started, request access at ") + accessRequestAddress + QLatin1Char('.');
  }
  return heading;
}

// The match is exact and case-sensitive: "inventoryOperator" gives "Inventory", while "Owner" or
// an unknown role gives "Member".
QString businessRoleLabel(const QString& role) {
  // Built once, on the first call, and only read after that.
  static const QHash<QString, QString> labels{
      {QStringLiteral("owner"), QStringLiteral("Owner")},
      {QStringLiteral("manager"), QStringLiteral("Manager")},
      {QStringLiteral("cashier"), QStringLiteral("Cashier")},
      {QStringLiteral("inventoryOperator"), QStringLiteral("Inventory")},
      {QStringLiteral("viewer"), QStringLiteral("Viewer")},
  };
  return labels.value(role, QStringLiteral("Member"));
}

QString businessStatusLabel(const QString& status) {
  if (status == QLatin1String("active")) return QStringLiteral("Active");
  if (status == QLatin1String("pendingApproval")) return QStringLiteral("Waiting for CARVELO approval");
  // Suspended, closed or a status added later: not one this device can open.
  return QStringLiteral("Not available");
}

// A name of only spaces trims to empty, so the button still shows something that identifies the
// business.
QString businessChoiceTitle(const QString& shopId, const QString& businessName) {
  const QString name = businessName.trimmed();
  return name.isEmpty() ? shopId : name;
}

// An empty result means the text is accepted, so callers can show the returned string as it is.
QString accessFieldMessage(AccessField field, const QString& text) {
  switch (field) {
    case AccessField::email:
      // Only the presence of an @ is checked: "name" is refused, "a@b" passes.
      return text.trimmed().contains(QLatin1Char('@')) ? QString() : QStringLiteral("Enter your email address.");
    case AccessField::password:
      // Spaces may belong to a password: only an empty one is refused.
      return text.isEmpty() ? QStringLiteral("Enter your password.") : QString();
    case AccessField::businessName:
      return text.trimmed().isEmpty() ? QStringLiteral("Enter your business name.") : QString();
    case AccessField::address:
      // The address is optional, so any text passes, even none.
      return {};
  }
  // Reached only by a value outside the listed fields; it gives the function a defined result
  // there.
  return {};
}

}  // namespace carvelo
