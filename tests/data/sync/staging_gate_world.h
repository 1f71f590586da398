#pragma once

#include "core/async/futures.h"
#include "data/auth/authorized_workspace.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/staging_sync_check.h"
#include "support/pending_result.h"

#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace carvelo::testing {

// An authorized workspace that only counts discarded grants.
class CountingAuthorizedWorkspace : public AuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString&, const QString&, const QString&, const QString&) override {
    return failedFuture<CommandAuthorizationPtr>(std::make_exception_ptr(std::logic_error("not in these tests")));
  }
  QFuture<void> discardCachedGrant() override {
    ++discards;
    return succeededFuture();
  }
  QFuture<void> renew(const QString&, const QString&, OfflineGrantSource&) override { return succeededFuture(); }
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence&) override { return succeededFuture(); }
  QFuture<void> close() override { return succeededFuture(); }
  TrustedTime validationTime() override { return {}; }

  std::atomic_int discards{0};
};

// How a faked readiness check answers.
enum class CheckAnswer { pass, refuse, fail, absent, hold };

// The session's check operations, faked: the three authorization checks
// share one operation and the two deployment checks another, as the
// session composes them. Every run is recorded by its first check.
class StagingGateWorld {
 public:
  StagingGateWorld() {
    for (StagingSyncCheck check : kStagingSyncChecks) answers[check] = CheckAnswer::pass;
  }

  std::shared_ptr<ControlledStagingGate> gate() {
    const std::vector<std::vector<StagingSyncCheck>> groups = {
        {StagingSyncCheck::freshIdentity},
        {StagingSyncCheck::activeMembership, StagingSyncCheck::registeredDevice,
         StagingSyncCheck::currentAuthorizationEvidence},
        {StagingSyncCheck::serverLedgerV2Capability, StagingSyncCheck::ledgerParityApproved},
        {StagingSyncCheck::correctionPolicyApproved},
        {StagingSyncCheck::stockAuthorityPolicyApproved},
        {StagingSyncCheck::noLegacyWorkspace},
        {StagingSyncCheck::bootstrapReady},
        {StagingSyncCheck::explicitOperatorConsent},
        {StagingSyncCheck::trustedStagingEndpoint},
    };
    StagingCheckOperations checks;
    for (const std::vector<StagingSyncCheck>& group : groups) {
      const StagingSyncCheck first = group.front();
      const StagingCheckOperation operation = stagingCheck([this, first] { return answer(first); });
      for (StagingSyncCheck check : group) {
        if (answers.at(check) != CheckAnswer::absent) checks[check] = operation;
      }
    }
    return std::make_shared<ControlledStagingGate>(
        SyncActivation::controlledStaging, [this] { return current; }, [this] { return consent; }, checks);
  }

  std::map<StagingSyncCheck, CheckAnswer> answers;
  bool current = true;
  bool consent = true;
  std::vector<StagingSyncCheck> runs;
  // The answer of the last check held open.
  std::optional<PendingResult<bool>> held;
  // Runs when a check runs, e.g. to send the app to the background.
  std::function<void(StagingSyncCheck)> onRun;

 private:
  QFuture<bool> answer(StagingSyncCheck check) {
    runs.push_back(check);
    if (onRun) onRun(check);
    switch (answers.at(check)) {
      case CheckAnswer::refuse:
        return readyFuture(false);
      case CheckAnswer::fail:
        return failedFuture<bool>(std::make_exception_ptr(std::runtime_error("check failed")));
      case CheckAnswer::hold:
        held.emplace();
        return held->future();
      default:
        return readyFuture(true);
    }
  }
};

}  // namespace carvelo::testing
