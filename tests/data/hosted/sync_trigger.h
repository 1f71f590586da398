#pragma once

#include "core/async/futures.h"
#include "data/sync/sync_cycle_result.h"

#include <QFuture>
#include <QMetaObject>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>

namespace carvelo::testing {

// The sync trigger of a signed-in workspace: one cycle of `sync`, started
// on its thread whichever thread asks.
template <typename Sync>
std::function<QFuture<void>()> triggerOf(std::shared_ptr<Sync> sync, QFuture<SyncCycleResult> (Sync::*cycle)()) {
  return [sync, cycle] {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QMetaObject::invokeMethod(sync.get(), [sync, cycle, done] {
      whenFinished(((*sync).*cycle)(), [done](QFuture<SyncCycleResult> ended) {
        try {
          finishedResult(ended);
        } catch (...) {
          done->setException(std::current_exception());
        }
        done->finish();
      });
    });
    return done->future();
  };
}

}  // namespace carvelo::testing
