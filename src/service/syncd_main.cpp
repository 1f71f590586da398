#include "service/admin/admin_command.h"
#include "service/store/pg_connection.h"
#include "service/store/private_cluster.h"
#include "service/store/schema.h"
#include "service/syncd_command_line.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>

using namespace carvelo::service;
namespace pg = carvelo::pg;

namespace {

// Blocks until SIGTERM or SIGINT (blocked beforehand, so none is lost).
void waitForStop(const sigset_t& stopSignals) {
  int signal = 0;
  sigwait(&stopSignals, &signal);
}

int run(const SyncdCommandLine& line) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared first so that it stops last, after the connection closed.
  std::optional<PrivateCluster> cluster;
  std::string connectionString;
  if (line.database) {
    connectionString = *line.database;
  } else {
    cluster.emplace(line.dataFolder);
    cluster->start();
    connectionString = cluster->connectionString();
  }
  pg::Connection connection(connectionString);
  migrateSchema(connection);
  if (line.mode == SyncdCommandLine::Mode::admin) {
    return runAdminCommand(connection, line.adminArguments, std::cout, std::cerr);
  }
  std::cerr << "carvelo-syncd: the store in " << line.dataFolder.string() << " is ready (schema version "
            << latestSchemaVersion() << ")." << std::endl;
  waitForStop(stopSignals);
  std::cerr << "carvelo-syncd: stopping." << std::endl;
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedSyncdCommandLine parsed = parseSyncdCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.commandLine) {
    std::cerr << parsed.refusal << "\n" << syncdUsage();
    return kExitUsage;
  }
  if (geteuid() == 0) {
    std::cerr << "carvelo-syncd does not run as root: start it as an unprivileged user.\n";
    return kExitRefused;
  }
  try {
    return run(*parsed.commandLine);
  } catch (const ClusterError& error) {
    std::cerr << error.what() << "\n";
  } catch (const pg::Error& error) {
    std::cerr << "The store failed: " << error.what() << "\n";
  }
  return kExitRefused;
}
