/*
 * Makes quitting wait for running workers.
 */
#include "app/application_exit.h"

#include "data/local/worker_futures.h"

#include <QCoreApplication>

#include <chrono>

namespace carvelo {

void waitForWorkersAtExit() {
  static bool installed = false;
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application object nothing is marked installed, so a later call can still connect.
  if (installed || application == nullptr) return;
  installed = true;
  QObject::connect(application, &QCoreApplication::aboutToQuit, [] { waitForFreshWorkers(std::chrono::seconds(30)); });
}

}  // namespace carvelo
