#pragma once

#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "support/wait_until.h"

#include <QFuture>

#include <type_traits>

namespace carvelo::testing {

// The value of a future that completes on this thread's event loop (the
// HTTP clients' futures do): runs the loop until it finished, then gives
// its value or raises its failure.
template <typename T>
T awaitOnEventLoop(QFuture<T> future) {
  ensureApplication();
  waitUntil([&future] { return future.isFinished(); }, 60000);
  if constexpr (std::is_void_v<T>) {
    future.waitForFinished();  // raises the failure
  } else {
    return finishedResult(std::move(future));
  }
}

}  // namespace carvelo::testing
