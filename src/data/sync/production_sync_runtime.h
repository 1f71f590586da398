#pragma once

#include "data/sync/foreground_sync_scheduler.h"
#include "data/sync/sync_cycle_result.h"
#include "data/sync/sync_time.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo {

class AuthorizedWorkspace;
class ControlledStagingGate;
class HttpClient;
class IdentityTokenProvider;
class ReplicaConnection;
class SyncCoordinator;

// Runs the sync cycles of one open workspace, at most one at a time, each
// behind the readiness gate. The session composes one per workspace and
// never restarts it after stop. Lives on the UI thread, whose event loop
// must run.
class ProductionSyncRuntime : public QObject, public std::enable_shared_from_this<ProductionSyncRuntime> {
 public:
  // The open workspace's authorization and the shop it is for.
  struct Workspace {
    std::shared_ptr<AuthorizedWorkspace> authorization;
    QString shopId;
  };

  // StateError "Sync requires the authorized persistent workspace." unless
  // the replica is of the workspace's shop and has a device id; then builds
  // the gated client, the transport, the translator, the coordinator and
  // the foreground scheduler.
  static QFuture<std::shared_ptr<ProductionSyncRuntime>> create(Workspace workspace, QUrl serviceBase,
                                                                std::shared_ptr<HttpClient> client,
                                                                std::shared_ptr<ReplicaConnection> replica,
                                                                std::shared_ptr<const ControlledStagingGate> gate,
                                                                std::shared_ptr<IdentityTokenProvider> identity,
                                                                SyncClock clock = systemSyncClock());

  // One cycle; a call while one runs joins it and shares its outcome. A
  // refused gate, or a stop while the gate was asked, answers blocked.
  QFuture<SyncCycleResult> runOnce();
  // A cycle that starts after this call, for a trigger that must see a
  // write just committed: waits for the cycle in flight, if any, whatever
  // its outcome, then runs or joins the next one. Blocked when the runtime
  // stopped meanwhile.
  QFuture<SyncCycleResult> runCycleAfterNow();
  // Raises the generation, stops the scheduler and waits for the cycle in
  // flight, whose failure it ignores. Never fails.
  QFuture<void> stop();

  std::int64_t generation() const { return generation_; }
  const ForegroundSyncScheduler& scheduler() const { return scheduler_; }

 private:
  ProductionSyncRuntime(std::shared_ptr<AuthorizedWorkspace> authorization,
                        std::shared_ptr<const ControlledStagingGate> gate,
                        std::shared_ptr<SyncCoordinator> coordinator);
  QFuture<SyncCycleResult> gatedCycle(std::int64_t generation);

  std::shared_ptr<AuthorizedWorkspace> authorization_;
  std::shared_ptr<const ControlledStagingGate> gate_;
  std::shared_ptr<SyncCoordinator> coordinator_;
  ForegroundSyncScheduler scheduler_;
  std::optional<QFuture<SyncCycleResult>> inFlight_;
  std::int64_t cycles_ = 0;  // which cycle is in flight
  std::int64_t generation_ = 0;
};

}  // namespace carvelo
