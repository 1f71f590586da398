// A program that reads a workspace cold and ends at once, while the lookups
// of the snapshot it read are still being built on threads of their own:
//
//   exit_after_cold_load store <workspace file>   stores the generated shop
//   exit_after_cold_load load <workspace file>    loads it and returns
//
// Exits 0 when the step succeeded, 3 when it failed, 2 for a bad command
// line; anything else is a crash on the way out.

#include "data/local/sqlite_business_repository.h"
#include "support/stored_workspace.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace carvelo;

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const QString step = arguments.value(1);
  if (arguments.size() != 3 || (step != "store" && step != "load")) {
    std::fputs("usage: exit_after_cold_load store|load <workspace file>\n", stderr);
    return 2;
  }
  const QString file = arguments.at(2);
  try {
    if (step == "store") {
      bench::storedWorkspace(file, bench::benchWorkspace(),
                             [] { return bench::largeSnapshot(bench::SnapshotScale::tiny); });
      return 0;
    }
    SqliteBusinessRepository repository(file, bench::benchWorkspace());
    const SnapshotPtr snapshot = repository.loadDashboard().result();
    if (snapshot->sales().isEmpty()) throw std::runtime_error("The workspace holds no sales.");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 0;
}
