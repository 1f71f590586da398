#pragma once

#include "support/pending_result.h"
#include "support/wait_until.h"

#include <QCoreApplication>

namespace carvelo::testing {

// Queued calls and future watchers need an application object; the first
// test that asks creates the one for the whole program.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// Lets every queued call and finished watcher run.
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace carvelo::testing
