/*
 * Gives fixed answers: cancelling background work succeeds at once, and a release is not
 * permitted, whatever the arguments.
 */
#include "data/sync/background_sync_bridges.h"

#include "core/async/futures.h"

namespace carvelo {

QFuture<void> AndroidSyncScheduler::cancelPersistedBackground() { return succeededFuture(); }

QFuture<bool> PrivateNativeRelease::permits(const Json&, qint64, const QString&, const QUrl&, const QString&,
                                            const QString&) const {
  return readyFuture(false);
}

}  // namespace carvelo
