#pragma once

#include "service/app/sync_service.h"
#include "service/data_folder/deployment.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::bench {

// A serving SyncService over a throwaway PostgreSQL cluster, with one shop,
// its owner signed in through the built-in identity and an approved device.
// As root the cluster runs as nobody. Everything goes at destruction, but
// for a kept environment, whose folder and halted cluster stay for the next
// run to resume.
class ServiceEnvironment {
 public:
  // A fresh environment in a folder of its own, or the one kept in `kept`
  // (made there when it holds none yet).
  explicit ServiceEnvironment(std::optional<std::filesystem::path> kept = std::nullopt);
  ~ServiceEnvironment();
  ServiceEnvironment(const ServiceEnvironment&) = delete;
  ServiceEnvironment& operator=(const ServiceEnvironment&) = delete;

  // Made at first use, removed by shutdown().
  static ServiceEnvironment& instance();
  static void shutdown();

  std::uint16_t port() const { return service_->port(); }
  const std::string& certificatePem() const { return certificatePem_; }
  static constexpr const char* kServerName = "localhost";

  service::Deployment& deployment() { return *deployment_; }
  const std::string& idToken() const { return idToken_; }
  const std::string& shopId() const { return shopId_; }
  const std::string& shopPath() const { return shopPath_; }  // "/v1/shops/<shop>/"
  const std::string& deviceId() const { return deviceId_; }
  const std::string& ownerEmail() const { return ownerEmail_; }
  const std::string& ownerUid() const { return ownerUid_; }
  const std::string& connectionString() const { return connectionString_; }
  static constexpr const char* kPassword = "correct horse battery";
  std::string keyQuery() const { return "?key=" + deployment_->settings.webApiKey; }
  const std::filesystem::path& root() const { return root_; }
  bool resumed() const { return resumed_; }

  // The service's and the identity's clock from now on reads this instant
  // and runs on from it; the owner's token is issued anew at it.
  void setNow(std::int64_t unixSeconds);
  // Another shop with the same owner (unless there already) and these
  // devices of it approved.
  void addShop(const std::string& shopId, const std::vector<std::string>& deviceIds);

  // A folder of its own below the environment's, given to nobody as root.
  std::filesystem::path ownedFolder(const std::string& name) const;

 private:
  void makeOwner();
  void takeTokens(const service::IdentityOutcome& outcome);

  std::filesystem::path root_;
  std::filesystem::path cluster_;
  bool kept_ = false;
  bool resumed_ = false;
  std::shared_ptr<std::atomic<std::int64_t>> clockOffset_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::string connectionString_;
  std::optional<service::Deployment> deployment_;
  std::unique_ptr<service::SyncService> service_;
  std::string certificatePem_;
  std::string idToken_;
  std::string refreshToken_;
  std::string ownerUid_;
  std::string shopId_;
  std::string shopPath_;
  std::string deviceId_;
  std::string ownerEmail_;
};

// Halts the loaded shop's kept environment, if a benchmark made it: before
// the program's statics go, which its service and till still use.
void shutdownLedgerBenchmarks();

}  // namespace carvelo::bench
