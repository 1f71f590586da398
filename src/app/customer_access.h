#pragma once

#include <QString>

namespace carvelo {

// What the access screen shows while the signed-in workspace is not ready.
// Compared only for identity; never stored or sent.
enum class CustomerAccess {
  checking,
  login,
  signInExpired,
  waitingForApproval,
  businessPendingApproval,
  denied,
  unavailable,
  internetUnavailable,
  authenticationUnavailable,
  workspaceUnavailable,
  deploymentPending,
  chooseBusiness,
  noBusiness,
  deviceTimeInvalid,
};

// "CustomerAccess." followed by the value's name.
QString customerAccessText(CustomerAccess access);

}  // namespace carvelo
