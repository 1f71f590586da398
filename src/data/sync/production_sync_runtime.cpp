/*
 * Opens the sync side of one workspace, then hands out cycles so that callers who ask while one
 * runs share its future. A cycle asks the gate first and the coordinator second, and when the
 * service refuses authorization the cached grant is dropped before the failure reaches the caller.
 * Stopping raises a generation number, and work that was waiting across that change answers
 * blocked instead of running. A shared pointer must own the object before a cycle starts, because
 * pending steps keep it alive through one.
 */
#include "data/sync/production_sync_runtime.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/auth/authorized_workspace.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_connection.h"
#include "data/sync/staging_sync_http_client.h"
#include "data/sync/sync_coordinator.h"

#include <QStringList>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

bool refusedAuthorization(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SyncHttpException& refusal) {
    return refusesAuthorization(refusal.status());
  } catch (...) {
    return false;
  }
}

// Completes when `cycle` did, whatever its outcome.
QFuture<void> settled(QFuture<SyncCycleResult> cycle) {
  // The first step drops the result and the second swallows the failure, so waiting on this never
  // fails.
  return orElse(andThen(cycle, [](const SyncCycleResult&) {}), [](std::exception_ptr) {});
}

}  // namespace

ProductionSyncRuntime::ProductionSyncRuntime(std::shared_ptr<AuthorizedWorkspace> authorization,
                                             std::shared_ptr<const ControlledStagingGate> gate,
                                             std::shared_ptr<SyncCoordinator> coordinator)
    : authorization_(std::move(authorization)), gate_(std::move(gate)), coordinator_(std::move(coordinator)) {}

QFuture<std::shared_ptr<ProductionSyncRuntime>> ProductionSyncRuntime::create(
    Workspace workspace, QUrl serviceBase, std::shared_ptr<HttpClient> client,
    std::shared_ptr<ReplicaConnection> replica, std::shared_ptr<const ControlledStagingGate> gate,
    std::shared_ptr<IdentityTokenProvider> identity, SyncClock clock) {
  // One trip to the replica reads both ids. A missing one becomes an empty string, so the list has
  // two entries either way.
  QFuture<QStringList> stored = replica->run<QStringList>([](LocalDatabase& database) {
    return QStringList{database.metadata(QStringLiteral("shopId")).value_or(QString()),
                       database.metadata(QStringLiteral("deviceId")).value_or(QString())};
  });
  return andThen(deliveredOn(nullptr, stored), [=](const QStringList& ids) {
    const QString& shopId = ids.at(0);
    const QString& deviceId = ids.at(1);
    if (shopId != workspace.shopId || deviceId.isEmpty()) {
      throw StateError(QStringLiteral("Sync requires the authorized persistent workspace."));
    }
    auto gated = std::make_shared<StagingSyncHttpClient>(client, gate, workspace.authorization, false);
    auto transport = std::make_shared<const SyncTransport>(serviceBase, gated, deviceId, shopId, identity);
    return andThen(SyncCoordinator::create(replica, transport, ledgerV2Translator(), clock),
                   [workspace, gate](const std::shared_ptr<SyncCoordinator>& coordinator) {
                     return std::shared_ptr<ProductionSyncRuntime>(
                         new ProductionSyncRuntime(workspace.authorization, gate, coordinator));
                   });
  });
}

QFuture<SyncCycleResult> ProductionSyncRuntime::runOnce() {
  // A finished cycle may still be stored, since the callback that clears it can run later; joining
  // it would hand out an old outcome.
  if (inFlight_ && !inFlight_->isFinished()) return *inFlight_;
  const std::int64_t cycle = ++cycles_;
  inFlight_ = gatedCycle(generation_);
  whenFinishedOn(this, *inFlight_, [this, cycle](QFuture<SyncCycleResult>) {
    // If cycle 2 starts before the callback of cycle 1 runs, cycles_ is 2 and not 1, so the entry
    // of cycle 2 stays.
    if (cycles_ == cycle) inFlight_.reset();
  });
  return *inFlight_;
}

QFuture<SyncCycleResult> ProductionSyncRuntime::runCycleAfterNow() {
  if (!inFlight_ || inFlight_->isFinished()) return runOnce();
  std::shared_ptr<ProductionSyncRuntime> self = shared_from_this();
  const std::int64_t generation = generation_;
  return andThen(deliveredOn(this, settled(*inFlight_)), [self, generation] {
    // Several callers may have waited for the same cycle: the first to arrive here starts the next
    // one and the others join it through runOnce.
    if (self->generation_ != generation) return readyFuture(SyncCycleResult::blockedResult());
    return self->runOnce();
  });
}

QFuture<SyncCycleResult> ProductionSyncRuntime::gatedCycle(std::int64_t generation) {
  std::shared_ptr<ProductionSyncRuntime> self = shared_from_this();
  // A gate that fails to answer counts as one that refuses.
  QFuture<bool> permitted = orElse(gate_->permitsCycle(), [](std::exception_ptr) { return false; });
  QFuture<SyncCycleResult> cycle = andThen(permitted, [self, generation](bool granted) -> QFuture<SyncCycleResult> {
    // The generation is compared after the gate has answered, because stop may have run in
    // between.
    if (!granted || self->generation_ != generation) return readyFuture(SyncCycleResult::blockedResult());
    return orElse(self->coordinator_->runOnce(), [self](std::exception_ptr failure) {
      if (!refusedAuthorization(failure)) std::rethrow_exception(failure);
      return andThen(self->authorization_->discardCachedGrant(),
                     [failure]() -> SyncCycleResult { std::rethrow_exception(failure); });
    });
  });
  return deliveredOn(this, cycle);
}

QFuture<void> ProductionSyncRuntime::stop() {
  // This turns cycles still at the gate, and callers waiting in runCycleAfterNow, into blocked
  // ones. A cycle already past the gate runs to its end.
  ++generation_;
  QFuture<void> stopped = scheduler_.stop();
  if (!inFlight_ || inFlight_->isFinished()) return stopped;
  return settled(*inFlight_);
}

}  // namespace carvelo
