#include "service/store/private_cluster.h"

#include "service/store/pg_connection.h"
#include "service/store/postmaster_lock.h"
#include "service/store/run_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace carvelo::service {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "carvelo";
constexpr const char* kSuperuser = "carvelo";
constexpr const char* kSocketName = ".s.PGSQL.5432";
// With less free space than one WAL segment the server cannot go on.
constexpr std::uintmax_t kLeastFreeBytes = std::uintmax_t{16} << 20;

// The last lines of a log, for a failure message.
std::string tail(const fs::path& file, std::size_t lines = 8) {
  std::ifstream in(file);
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);) {
    kept.push_back(line);
    if (kept.size() > lines) kept.erase(kept.begin());
  }
  std::string text;
  for (const std::string& line : kept) text += "\n  " + line;
  return text;
}

}  // namespace

PrivateCluster::PrivateCluster(fs::path dataFolder, Log log)
    : dataFolder_(fs::absolute(std::move(dataFolder))), log_(std::move(log)) {
  // The socket folder reaches the server quoted inside pg_ctl's options.
  if (dataFolder_.string().find('\'') != std::string::npos) {
    throw ClusterError("The data folder " + dataFolder_.string() + " has a quote in its path; choose another one.");
  }
  const std::size_t socketPath = (socketFolder() / kSocketName).native().size();
  if (socketPath >= sizeof(sockaddr_un{}.sun_path)) {
    throw ClusterError("The data folder " + dataFolder_.string() + " has too long a path for the database's socket (" +
                       std::to_string(socketPath) + " characters with the socket's name, at most " +
                       std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + "); choose a shorter one.");
  }
}

PrivateCluster::~PrivateCluster() {
  try {
    stop();
  } catch (const ClusterError&) {
    // Nothing is left to do at the end; the next start recovers the cluster.
  }
  releaseCluster();
}

fs::path PrivateCluster::binaryFolder() {
  const std::string folder = firstOutputLine({"pg_config", "--bindir"});
  if (folder.empty() || !fs::exists(fs::path(folder) / "initdb") || !fs::exists(fs::path(folder) / "pg_ctl")) {
    throw ClusterError(
        "PostgreSQL's server programs were not found: `pg_config --bindir` must name the folder of initdb and pg_ctl "
        "(install postgresql-15 and libpq-dev).");
  }
  return folder;
}

bool PrivateCluster::diskFull() const {
  for (const fs::path& folder : {clusterFolder(), dataFolder_}) {
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) continue;
    if (std::uintmax_t{disk.f_bavail} * disk.f_frsize < kLeastFreeBytes) return true;
    break;
  }
  return tail(logFile()).find("No space left on device") != std::string::npos;
}

[[noreturn]] void PrivateCluster::fail(const std::string& sentence) const {
  const std::string cause = diskFull() ? ": the data folder's disk is full; free some space on it (or move the data "
                                         "folder to a larger disk) and try again."
                                       : ".";
  throw ClusterError(sentence + cause + " See " + logFile().string() + ":" + tail(logFile()));
}

void PrivateCluster::start(Making making) {
  // Before anything is made: a cluster made now would hold none of the service's records.
  if (making == Making::never && !made()) {
    throw ClusterError("The private database of the service in " + dataFolder_.string() +
                       " is missing: " + clusterFolder().string() +
                       " holds no PostgreSQL cluster, and an admin command never makes one. Put the cluster back "
                       "from a backup, or start the service with carvelo-syncd serve, which makes a new, empty one.");
  }
  if (binaries_.empty()) binaries_ = binaryFolder();
  std::error_code error;
  // A new data folder will hold the service's keys: its owner's alone.
  if (fs::create_directories(dataFolder_, error)) fs::permissions(dataFolder_, fs::perms::owner_all, error);
  if (!error) fs::create_directories(socketFolder(), error);
  if (!error) fs::permissions(socketFolder(), fs::perms::owner_all, error);
  if (error) throw ClusterError("The folder " + dataFolder_.string() + " cannot be prepared: " + error.message() + ".");
  if (!made()) initialize();
  const bool held = holdCluster();
  if (running()) {
    if (held && !startedHere_) {
      startedHere_ = true;
      if (log_) {
        log_("the database in " + clusterFolder().string() +
             " was left running by a process that ended; it is taken over and stops with this one.");
      }
    }
  } else {
    const std::string options =
        "-k '" + socketFolder().string() + "' -c listen_addresses='' -c unix_socket_permissions=0700";
    if (runProgram({(binaries_ / "pg_ctl").string(), "start", "-w", "-t", "120", "-D", clusterFolder().string(), "-l",
                    logFile().string(), "-o", options},
                   logFile()) == 0) {
      startedHere_ = true;
    } else if (!running()) {  // running now: another process started it at the same moment
      fail("The database in " + dataFolder_.string() + " did not start");
    }
  }
  createDatabase();
}

// A folder that cannot be looked into is not a new cluster to make.
bool PrivateCluster::made() const {
  std::error_code error;
  const bool exists = fs::exists(clusterFolder() / "PG_VERSION", error);
  if (error) {
    throw ClusterError("The database folder " + clusterFolder().string() + " cannot be read: " + error.message() +
                       "; it must belong to the user the service runs as.");
  }
  return exists;
}

// initdb writes beside the cluster and the folder is renamed when complete,
// so an initdb cut short leaves no cluster behind that looks whole.
void PrivateCluster::initialize() {
  const fs::path partial = dataFolder_ / "postgres.partial";
  std::error_code error;
  fs::remove_all(partial, error);
  if (runProgram({(binaries_ / "initdb").string(), "-D", partial.string(), "-U", kSuperuser, "-A", "trust", "-E",
                  "UTF8", "--locale=C"},
                 logFile()) != 0) {
    fail("The database in " + dataFolder_.string() + " could not be made");
  }
  fs::rename(partial, clusterFolder(), error);
  if (error) throw ClusterError("The database folder cannot be put in place: " + error.message() + ".");
}

bool PrivateCluster::holdCluster() {
  if (holdDescriptor_ >= 0) return true;
  // Close-on-exec: pg_ctl and the server it starts must not hold the cluster on this process's behalf.
  const int descriptor = ::open(clusterFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return false;
  }
  holdDescriptor_ = descriptor;
  return true;
}

void PrivateCluster::releaseCluster() {
  if (holdDescriptor_ < 0) return;
  ::close(holdDescriptor_);
  holdDescriptor_ = -1;
}

bool PrivateCluster::running() {
  const PostmasterLock lock = inspectPostmasterLock(clusterFolder() / "postmaster.pid", clusterFolder());
  if (lock.state == PostmasterLock::State::held) return true;
  if (lock.state == PostmasterLock::State::undecided) {
    throw ClusterError("The database's lock file " + lock.file.string() + " cannot be judged: " + lock.finding +
                       ". If no PostgreSQL server runs on " + clusterFolder().string() +
                       ", remove that file and start again; otherwise stop that server first.");
  }
  // No server of this folder runs, so the locks a killed one left are stale, even those naming a process id
  // that another process took since: PostgreSQL would refuse to start over them.
  for (PostmasterLock left :
       {lock, inspectPostmasterLock(socketFolder() / (std::string(kSocketName) + ".lock"), clusterFolder())}) {
    if (left.state == PostmasterLock::State::stale && removeStaleLock(left) && log_) {
      log_("a stale PostgreSQL lock, " + left.file.string() + ", was removed: " + left.finding + ".");
    }
  }
  return false;
}

std::optional<std::string> PrivateCluster::whyStopped() const {
  const PostmasterLock lock = inspectPostmasterLock(clusterFolder() / "postmaster.pid", clusterFolder());
  if (lock.state == PostmasterLock::State::held) return std::nullopt;
  std::string why =
      lock.state == PostmasterLock::State::absent ? "it has no postmaster.pid" : "its postmaster.pid: " + lock.finding;
  if (diskFull()) why += "; the data folder's disk is full";
  return why + "; " + logFile().string() + " ends:" + tail(logFile(), 3);
}

void PrivateCluster::createDatabase() {
  try {
    pg::Connection admin(pg::socketConnectionString(socketFolder().string(), kSuperuser, "postgres"));
    if (admin.exec("SELECT 1 FROM pg_database WHERE datname = $1", {kDatabase}).empty()) {
      admin.execScript(std::string("CREATE DATABASE ") + kDatabase);
    }
  } catch (const pg::Error& error) {
    throw ClusterError("The service's database cannot be made: " + std::string(error.what()));
  }
}

void PrivateCluster::stop() {
  if (!startedHere_) return;
  startedHere_ = false;
  const int status = runProgram(
      {(binaries_ / "pg_ctl").string(), "stop", "-w", "-t", "120", "-m", "fast", "-D", clusterFolder().string()},
      logFile());
  if (status != 0) fail("The database in " + dataFolder_.string() + " did not stop");
  releaseCluster();
}

std::string PrivateCluster::connectionString() const {
  return pg::socketConnectionString(socketFolder().string(), kSuperuser, kDatabase);
}

}  // namespace carvelo::service
