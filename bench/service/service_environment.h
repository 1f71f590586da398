#pragma once

#include "service/app/sync_service.h"
#include "service/data_folder/deployment.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::bench {

// A serving SyncService over a throwaway PostgreSQL cluster, with one shop,
// its owner signed in through the built-in identity and an approved device.
// As root the cluster runs as nobody. Everything goes at destruction.
class ServiceEnvironment {
 public:
  ServiceEnvironment();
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
  const std::string& shopPath() const { return shopPath_; }  // "/v1/shops/<shop>/"
  const std::string& deviceId() const { return deviceId_; }
  const std::string& ownerEmail() const { return ownerEmail_; }
  static constexpr const char* kPassword = "correct horse battery";
  std::string keyQuery() const { return "?key=" + deployment_->settings.webApiKey; }

  // A folder of its own below the environment's, given to nobody as root.
  std::filesystem::path ownedFolder(const std::string& name) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path cluster_;
  std::optional<service::Deployment> deployment_;
  std::unique_ptr<service::SyncService> service_;
  std::string certificatePem_;
  std::string idToken_;
  std::string shopPath_;
  std::string deviceId_;
  std::string ownerEmail_;
};

}  // namespace carvelo::bench
