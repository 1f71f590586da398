#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace carvelo::service {

// A private cluster could not be made, started or stopped; the message is
// an English sentence with the tool's last output.
class ClusterError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The PostgreSQL 15 cluster a data folder keeps for itself: made with
// initdb on first start, reached only through a Unix socket inside the
// folder (no TCP listener), run by the current user with the binaries of
// `pg_config --bindir`.
//
//   DIR/postgres/         the cluster
//   DIR/postgres-socket/  its socket, readable by the owner only
//   DIR/postgres.log      the server's and the tools' output
class PrivateCluster {
 public:
  using Log = std::function<void(std::string_view line)>;

  // The log hears of stale locks a killed server left and start() removed.
  explicit PrivateCluster(std::filesystem::path dataFolder, Log log = {});
  // Stops the cluster when this object started it or took it over.
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  // Makes the cluster and its database on first use and starts it unless it
  // already runs. The process that starts the cluster holds it (an flock on
  // its folder, which ends with the process however it ends): a running
  // cluster that another live process holds is used and left running at the
  // end; one whose starter ended (killed, say) is taken over and stopped at
  // the end as if started here. Lock files whose server is gone are removed;
  // one that cannot be judged is an error. Also starts a cluster again that
  // stopped after it started here. Throws ClusterError, also when the
  // cluster is missing and `making` says not to make one.
  enum class Making { onFirstStart, never };
  void start(Making making = Making::onFirstStart);
  // Nothing while the cluster's server runs, else what its lock file, its
  // disk and the end of its log say.
  std::optional<std::string> whyStopped() const;
  // Stops the cluster if this object started it or took it over.
  void stop();
  // Whether stop() stops the cluster.
  bool startedHere() const { return startedHere_; }

  // The connection string of the service's database.
  std::string connectionString() const;
  std::filesystem::path clusterFolder() const { return dataFolder_ / "postgres"; }
  std::filesystem::path socketFolder() const { return dataFolder_ / "postgres-socket"; }
  std::filesystem::path logFile() const { return dataFolder_ / "postgres.log"; }

  // The folder of initdb and pg_ctl, from `pg_config --bindir`. Throws ClusterError.
  static std::filesystem::path binaryFolder();

 private:
  bool made() const;
  // Whether this object holds the cluster now; takes it when no live process does.
  bool holdCluster();
  void releaseCluster();
  void initialize();
  // Whether the cluster's server runs; removes the locks of one that does not.
  bool running();
  void createDatabase();
  // Whether the disk of the data folder has too little room left for the server.
  bool diskFull() const;
  // Throws the sentence, without its full stop, with the cause when known and the log's end.
  [[noreturn]] void fail(const std::string& sentence) const;

  std::filesystem::path dataFolder_;
  Log log_;
  std::filesystem::path binaries_;
  bool startedHere_ = false;
  int holdDescriptor_ = -1;  // the cluster folder, flocked while held
};

}  // namespace carvelo::service
