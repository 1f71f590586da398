#include "service/service_environment.h"

#include "core/support/json.h"
#include "service/store/device_store.h"
#include "service/store/pg_connection.h"
#include "service/store/pg_identity_store.h"
#include "service/store/schema.h"
#include "service/store/shop_store.h"
#include "support/service/https_client.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace carvelo::bench {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<ServiceEnvironment>& current() {
  static std::unique_ptr<ServiceEnvironment> environment;
  return environment;
}

void runClusterScript(const std::string& action, const fs::path& folder) {
  const std::string command = "sh '" CARVELO_TEST_CLUSTER_SCRIPT "' " + action + " '" + folder.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("The cluster script failed to " + action + ".");
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ServiceEnvironment& ServiceEnvironment::instance() {
  if (!current()) current() = std::make_unique<ServiceEnvironment>();
  return *current();
}

void ServiceEnvironment::shutdown() { current().reset(); }

ServiceEnvironment::ServiceEnvironment() {
  std::string pattern = (fs::temp_directory_path() / "carvelo-service-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // The cluster of a root run belongs to nobody, who must reach its folder.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  cluster_ = root_ / "cluster";
  runClusterScript("start", cluster_);

  const std::string socket = (cluster_ / "socket").string();
  {
    pg::Connection admin(pg::socketConnectionString(socket, "postgres", "postgres"));
    admin.execScript("CREATE DATABASE service_bench");
  }
  const std::string connectionString = pg::socketConnectionString(socket, "postgres", "service_bench");
  pg::Connection connection(connectionString);
  service::migrateSchema(connection);

  deployment_ =
      service::prepareDeployment(service::DataFolder(root_ / "data"),
                                 {std::string("https://") + kServerName, std::nullopt, std::nullopt, std::nullopt},
                                 std::make_shared<service::PgIdentityStore>(connectionString),
                                 service::systemUnixClock(), [](std::string_view) {});
  certificatePem_ = readFile(deployment_->tls.certificateChain);

  service::HttpServerOptions options;  // the production limits and pools
  options.port = 0;
  service_ = std::make_unique<service::SyncService>(
      *deployment_, service::SyncService::Config{connectionString, options, "", [](const service::ServerLogLine&) {},
                                                 service::systemUnixClock()});
  service_->start();

  ownerEmail_ = "owner@shop.example";
  const auto added = deployment_->identity->addUser(ownerEmail_, kPassword);
  if (!std::holds_alternative<std::string>(added)) throw std::runtime_error("The owner could not be added.");
  const std::string uid = std::get<std::string>(added);
  const std::string shop = "bench-shop";
  service::ShopStore shops(connection);
  shops.createShop(shop, "Corner Pharmacy");
  shops.approveShop(shop);
  shops.addMember(shop, uid, "owner");
  shopPath_ = "/v1/shops/" + shop + "/";
  deviceId_ = "bench-till";

  HttpsClient client(port(), certificatePem_, kServerName);
  const Json signIn = {{"email", ownerEmail_}, {"password", kPassword}, {"returnSecureToken", true}};
  const HttpsAnswer signedIn = client.request("POST", "/v1/accounts:signInWithPassword" + keyQuery(), signIn.dump());
  if (signedIn.status != 200) throw std::runtime_error("The owner could not sign in: " + signedIn.body);
  idToken_ = Json::parse(signedIn.body).at("idToken").get<std::string>();
  const Json registration = {{"deviceId", deviceId_}, {"displayName", "Front counter"}};
  client.request("POST", shopPath_ + "devices/register", registration.dump(), idToken_);
  service::DeviceStore(connection).approveDevice(shop, deviceId_);
  const HttpsAnswer registered = client.request("POST", shopPath_ + "devices/register", registration.dump(), idToken_);
  if (registered.status != 200) throw std::runtime_error("The device was not approved: " + registered.body);
}

ServiceEnvironment::~ServiceEnvironment() {
  service_.reset();
  try {
    runClusterScript("stop", cluster_);
  } catch (const std::exception&) {
    // The folder goes below in any case.
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path ServiceEnvironment::ownedFolder(const std::string& name) const {
  const fs::path folder = root_ / name;
  fs::create_directories(folder);
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      throw std::runtime_error("The folder could not be given to nobody.");
    }
  }
  return folder;
}

}  // namespace carvelo::bench
