#include "core/support/date_time.h"
#include "core/support/json.h"
#include "service/admin/admin_command.h"
#include "service/app/sync_service.h"
#include "service/data_folder/deployment.h"
#include "service/data_folder/store_choice.h"
#include "service/identity/https_key_document_fetch.h"
#include "service/store/cluster_watchdog.h"
#include "service/store/pg_connection.h"
#include "service/store/pg_identity_store.h"
#include "service/store/private_cluster.h"
#include "service/store/schema.h"
#include "service/syncd_command_line.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>

using namespace carvelo::service;
namespace pg = carvelo::pg;

namespace {

// The signals serving answers; blocked in every thread from the start, so none is lost.
sigset_t servingSignals() {
  sigset_t servedSignals;
  sigemptyset(&servedSignals);
  sigaddset(&servedSignals, SIGTERM);
  sigaddset(&servedSignals, SIGINT);
  sigaddset(&servedSignals, SIGHUP);
  return servedSignals;
}

// A message of several lines (libpq's, a log's end) as one line of the log.
std::string oneLine(std::string_view text) {
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      line += text[at];
      continue;
    }
    while (at + 1 < text.size() && (text[at + 1] == ' ' || text[at + 1] == '\t')) ++at;
    if (at + 1 < text.size()) line += " / ";
  }
  return line;
}

void logLine(std::string_view line) {
  // The listener's threads log too: one write per line keeps lines whole.
  static std::mutex mutex;
  // Each line says when, in UTC to the millisecond.
  const std::string text =
      "carvelo-syncd: " + carvelo::toStd(carvelo::DateTime::nowUtc().toIsoString()) + " " + oneLine(line) + "\n";
  std::lock_guard lock(mutex);
  std::cerr << text << std::flush;
}

// Requests and server events; a connection's normal end is no news.
void logServerLine(const ServerLogLine& line) {
  if (line.kind == ServerLogLine::Kind::connectionEnd && line.normal) return;
  logLine(formatServerLogLine(line));
}

// Serves until SIGTERM or SIGINT; SIGHUP reloads the certificate files.
void serveUntilStopped(SyncService& service, const sigset_t& servedSignals) {
  while (true) {
    int signal = 0;
    if (sigwait(&servedSignals, &signal) != 0) continue;
    if (signal != SIGHUP) return;
    try {
      service.reloadCertificate();
    } catch (const std::exception& error) {
      logLine(std::string("the certificate was not reloaded, the current one stays: ") + error.what());
    }
  }
}

// Where devices reach the service unless told: this machine's name at the listening port.
std::string defaultOrigin(const SyncdCommandLine& line) {
  char name[HOST_NAME_MAX + 1] = {};
  const bool named = gethostname(name, sizeof name - 1) == 0 && name[0] != '\0';
  std::string origin = "https://" + std::string(named ? name : "localhost");
  if (line.listenPort != 443 && line.listenPort != 0) origin += ":" + std::to_string(line.listenPort);
  return origin;
}

// What serving takes from the data folder; its first start makes the settings and keys.
Deployment prepare(const SyncdCommandLine& line, const std::string& connectionString) {
  Deployment deployment =
      prepareDeployment(DataFolder(line.dataFolder),
                        {defaultOrigin(line), line.publicOrigin, line.tlsCertificate, line.tlsKey,
                         line.database ? StoreKind::externalServer : StoreKind::privateCluster},
                        std::make_shared<PgIdentityStore>(connectionString), systemUnixClock(), logLine);
  logLine("devices reach this service at " + deployment.settings.publicOrigin +
          "; admin client-values prints their build values.");
  if (const std::string warning = refusedOriginWarning(deployment.settings.publicOrigin); !warning.empty()) {
    logLine(warning);
  }
  return deployment;
}

// The external identity serving was told of, or nothing for the built-in one.
std::optional<ExternalIdentity> externalIdentityOf(const SyncdCommandLine& line) {
  if (line.identity != SyncdCommandLine::Identity::external) return std::nullopt;
  HttpsGetOptions fetch;
  fetch.caFile = line.identityCaFile;
  logLine("identity tokens are verified with the keys at " + line.identityKeysUrl +
          "; the built-in identity's routes are not served.");
  return ExternalIdentity{
      line.identityIssuer, line.identityAudience, httpsKeyDocumentFetch(line.identityKeysUrl, fetch, logLine), {}};
}

// Why the command must not run on the store it would reach; "" when it may. Asked before the private
// cluster, which would make the folder: serve alone sets one up, and never over a service whose records
// are in a server it was not given.
std::string storeRefusal(const SyncdCommandLine& line) {
  if (line.mode == SyncdCommandLine::Mode::admin) return adminStoreRefusal(line.dataFolder, line.database.has_value());
  return line.database ? "" : externalStoreRefusal(DataFolder(line.dataFolder));
}

int run(const SyncdCommandLine& line) {
  const sigset_t servedSignals = servingSignals();
  pthread_sigmask(SIG_BLOCK, &servedSignals, nullptr);

  const bool admin = line.mode == SyncdCommandLine::Mode::admin;
  if (const std::string refusal = storeRefusal(line); !refusal.empty()) {
    std::cerr << refusal << "\n";
    return kExitRefused;
  }

  // Declared first so that it stops last, after the connection closed.
  std::optional<PrivateCluster> cluster;
  std::string connectionString;
  if (line.database) {
    connectionString = *line.database;
  } else {
    cluster.emplace(line.dataFolder, logLine);
    cluster->start(admin ? PrivateCluster::Making::never : PrivateCluster::Making::onFirstStart);
    connectionString = cluster->connectionString();
  }
  pg::Connection connection(connectionString);
  migrateSchema(connection);
  if (admin) {
    return runAdminCommand(connection, line.adminArguments, std::cout, std::cerr, line.dataFolder);
  }
  // Kept for the life of the service: the listener serves with it.
  Deployment deployment = prepare(line, connectionString);
  HttpServerOptions options;
  options.listenAddress = line.listenHost;
  options.port = line.listenPort;
  // The private cluster is started again when it stops under the service; an external database is only
  // connected to again. When the cluster cannot be started, the service ends for its supervisor to restart.
  std::atomic<bool> gaveUp = false;
  std::optional<ClusterWatchdog> watchdog;
  if (cluster) {
    watchdog.emplace(
        *cluster, logLine,
        [&gaveUp](const std::string& sentence) {
          logLine(sentence);
          gaveUp = true;
          kill(getpid(), SIGTERM);
        },
        ClusterWatchdog::Schedule{});
  }
  SyncService::Config config{connectionString, options, "", logServerLine, systemUnixClock(), externalIdentityOf(line)};
  config.databaseUnreachable = [&watchdog] {
    if (watchdog) watchdog->check();
  };
  SyncService service(deployment, std::move(config));
  try {
    service.start();
  } catch (const std::runtime_error& error) {
    std::cerr << "The service could not start listening: " << error.what() << "\n";
    return kExitRefused;
  }
  logLine("the store in " + line.dataFolder.string() + " is ready (schema version " +
          std::to_string(latestSchemaVersion()) + ").");
  serveUntilStopped(service, servedSignals);
  logLine("stopping.");
  service.stop();  // before the watchdog and the cluster, which stop when run() returns
  return gaveUp ? kExitRefused : kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedSyncdCommandLine parsed = parseSyncdCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.helpAsked) {
    std::cout << syncdUsage();
    return kExitDone;
  }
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
  } catch (const std::exception& error) {
    std::cerr << "The data folder could not be prepared: " << error.what() << "\n";
  }
  return kExitRefused;
}
