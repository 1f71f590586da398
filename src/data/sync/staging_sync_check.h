#pragma once

#include <QFuture>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace carvelo {

// The readiness checks of controlled staging, in the order the gate
// evaluates and reports them.
enum class StagingSyncCheck {
  freshIdentity,
  activeMembership,
  registeredDevice,
  currentAuthorizationEvidence,
  serverLedgerV2Capability,
  ledgerParityApproved,
  correctionPolicyApproved,
  stockAuthorityPolicyApproved,
  noLegacyWorkspace,
  bootstrapReady,
  explicitOperatorConsent,
  trustedStagingEndpoint,
};

inline constexpr std::array<StagingSyncCheck, 12> kStagingSyncChecks = {
    StagingSyncCheck::freshIdentity,
    StagingSyncCheck::activeMembership,
    StagingSyncCheck::registeredDevice,
    StagingSyncCheck::currentAuthorizationEvidence,
    StagingSyncCheck::serverLedgerV2Capability,
    StagingSyncCheck::ledgerParityApproved,
    StagingSyncCheck::correctionPolicyApproved,
    StagingSyncCheck::stockAuthorityPolicyApproved,
    StagingSyncCheck::noLegacyWorkspace,
    StagingSyncCheck::bootstrapReady,
    StagingSyncCheck::explicitOperatorConsent,
    StagingSyncCheck::trustedStagingEndpoint,
};

// How a gate was activated; the app knows one way.
enum class SyncActivation { controlledStaging };

// One readiness check: answers whether it passes now. Several checks may
// share one operation (the same pointer); one evaluation then runs it once.
using StagingCheckOperation = std::shared_ptr<const std::function<QFuture<bool>()>>;
using StagingCheckOperations = std::map<StagingSyncCheck, StagingCheckOperation>;

inline StagingCheckOperation stagingCheck(std::function<QFuture<bool>()> operation) {
  return std::make_shared<const std::function<QFuture<bool>()>>(std::move(operation));
}

// What an inspection found: every check with whether it passes.
using StagingInspection = std::map<StagingSyncCheck, bool>;

}  // namespace carvelo
