/*
 * Turns each access state into fixed text through a switch with one case per enumerator, so a new
 * or renamed enumerator needs its text changed here by hand.
 */
#include "app/customer_access.h"

namespace carvelo {

QString customerAccessText(CustomerAccess access) {
  // There is no default label, so compilers that check switches over enums can point out an
  // enumerator without a case.
  switch (access) {
    case CustomerAccess::checking:
      return QStringLiteral("CustomerAccess.checking");
    case CustomerAccess::login:
      return QStringLiteral("CustomerAccess.login");
    case CustomerAccess::signInExpired:
      return QStringLiteral("CustomerAccess.signInExpired");
    case CustomerAccess::waitingForApproval:
      return QStringLiteral("CustomerAccess.waitingForApproval");
    case CustomerAccess::businessPendingApproval:
      return QStringLiteral("CustomerAccess.businessPendingApproval");
    case CustomerAccess::denied:
      return QStringLiteral("CustomerAccess.denied");
    case CustomerAccess::unavailable:
      return QStringLiteral("CustomerAccess.unavailable");
    case CustomerAccess::internetUnavailable:
      return QStringLiteral("CustomerAccess.internetUnavailable");
    case CustomerAccess::authenticationUnavailable:
      return QStringLiteral("CustomerAccess.authenticationUnavailable");
    case CustomerAccess::workspaceUnavailable:
      return QStringLiteral("CustomerAccess.workspaceUnavailable");
    case CustomerAccess::deploymentPending:
      return QStringLiteral("CustomerAccess.deploymentPending");
    case CustomerAccess::chooseBusiness:
      return QStringLiteral("CustomerAccess.chooseBusiness");
    case CustomerAccess::noBusiness:
      return QStringLiteral("CustomerAccess.noBusiness");
    case CustomerAccess::deviceTimeInvalid:
      return QStringLiteral("CustomerAccess.deviceTimeInvalid");
  }
  // Reached only when access holds a number that matches no enumerator, such as 14 cast to the
  // enum, one past deviceTimeInvalid; the result is then a null QString, which also counts as
  // empty.
  return {};
}

}  // namespace carvelo
