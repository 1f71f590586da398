#pragma once

#include "core/support/json.h"
#include "data/sync/sync_cycle_result.h"
#include "data/sync/sync_lease.h"
#include "data/sync/sync_time.h"
#include "data/sync/wire_part.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace carvelo {

class LedgerV2Translator;
class ReplicaConnection;
class SyncTransport;

// Seams for the tests that kill a process in mid-cycle: each runs on the
// driving thread when the cycle reaches the step it is named after. Only
// code that builds a coordinator itself can set them.
struct SyncCycleHooks {
  // Staging committed; nothing of this cycle pushed yet.
  std::function<void()> afterStaging;
  // The service answered the push; the acknowledgment is not recorded yet.
  std::function<void()> afterPushAnswer;
  // The acknowledgment committed; the second pull not asked for yet.
  std::function<void()> afterAcknowledgment;
};

// One replica's sync cycle against the hosted service: take the replica's
// lease, check the service's view of this device's sequence, pull a
// journal page, stage blocked journal operations into wire parts, push the
// ready ones, record the service's verdicts or schedule retries, pull
// again and stamp the last successful sync. Every SQL step runs on the
// replica thread; requests and the control flow run on the thread that
// made the coordinator, whose event loop must run.
class SyncCoordinator : public QObject, public std::enable_shared_from_this<SyncCoordinator> {
 public:
  // Reads the replica's shop and device; StateError "Transport identity
  // must match the opened SQLite workspace." unless they are the
  // transport's. Call it on the thread that will drive the cycles.
  static QFuture<std::shared_ptr<SyncCoordinator>> create(std::shared_ptr<ReplicaConnection> replica,
                                                          std::shared_ptr<const SyncTransport> transport,
                                                          std::shared_ptr<const LedgerV2Translator> translator,
                                                          SyncClock clock = systemSyncClock(),
                                                          SyncCycleHooks hooks = {});

  // One cycle; busy at once while another one of this coordinator runs.
  // Fails with the failure of the step that failed; the lease is given
  // back first either way.
  QFuture<SyncCycleResult> runOnce();

  const QString& deviceId() const { return deviceId_; }

 private:
  struct Cycle;
  struct Page {
    std::int64_t entries = 0;
    bool hasMore = false;
  };

  SyncCoordinator(std::shared_ptr<ReplicaConnection> replica, std::shared_ptr<const SyncTransport> transport,
                  std::shared_ptr<const LedgerV2Translator> translator, SyncClock clock, SyncCycleHooks hooks,
                  QString deviceId);

  // Runs `task` on the replica thread; the answer arrives on this thread.
  template <typename T>
  QFuture<T> onReplica(std::function<T(LocalDatabase&)> task);

  QFuture<SyncCycleResult> exchange(std::shared_ptr<Cycle> cycle);
  QFuture<SyncCycleResult> afterFirstPull(std::shared_ptr<Cycle> cycle);
  QFuture<Page> pull(std::shared_ptr<Cycle> cycle);
  QFuture<std::shared_ptr<const Json>> fetchPage(std::shared_ptr<Cycle> cycle, std::int64_t limit);
  QFuture<std::int64_t> push(std::shared_ptr<Cycle> cycle, std::vector<WirePart> parts);
  QFuture<SyncCycleResult> finish(std::shared_ptr<Cycle> cycle);

  std::shared_ptr<ReplicaConnection> replica_;
  std::shared_ptr<const SyncTransport> transport_;
  std::shared_ptr<const LedgerV2Translator> translator_;
  SyncClock clock_;
  SyncCycleHooks hooks_;
  QString deviceId_;
  bool running_ = false;
};

}  // namespace carvelo
