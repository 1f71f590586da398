#pragma once

#include "core/async/futures.h"

#include <QFuture>
#include <Qt>

#include <chrono>

namespace carvelo {

// The foreground interval of the sync runtime. On the desktop cycles start
// only from the session's "sync now", so it is built with each runtime and
// never started: no timer, no lifecycle registration.
class ForegroundSyncScheduler {
 public:
  static constexpr std::chrono::seconds kInterval{120};

  std::chrono::seconds interval() const { return kInterval; }
  bool foreground() const { return foreground_; }
  bool started() const { return false; }

  void didChangeAppLifecycleState(Qt::ApplicationState state) { foreground_ = state == Qt::ApplicationActive; }
  // Completes at once: it never started.
  QFuture<void> stop() { return succeededFuture(); }

 private:
  bool foreground_ = true;
};

}  // namespace carvelo
