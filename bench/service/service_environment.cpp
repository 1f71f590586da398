/*
 * Builds a running service for benchmarks: a PostgreSQL cluster started by a shell script, a
 * migrated database, a deployment and an HTTPS server in this process, then an owner and a
 * registered device. The constructor's order matters, as each step uses what earlier ones left:
 * the database needs the cluster, and registering a device needs the serving port and the owner's
 * token. A marker file written last tells a later run that a kept folder is complete. The
 * destructor stops the service before the cluster it uses.
 */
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
  // Shared by instance() and shutdown(). After a shutdown it is empty, so another instance() call
  // would build a new environment.
  static std::unique_ptr<ServiceEnvironment> environment;
  return environment;
}

void runClusterScript(const std::string& action, const fs::path& folder) {
  // The single quotes keep a path with spaces one argument to the shell.
  const std::string command = "sh '" CARVELO_TEST_CLUSTER_SCRIPT "' " + action + " '" + folder.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("The cluster script failed to " + action + ".");
}

// A file that cannot be opened gives an empty string, not an exception.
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

ServiceEnvironment::ServiceEnvironment(std::optional<fs::path> kept) : kept_(kept.has_value()) {
  if (kept) {
    root_ = *kept;
    resumed_ = fs::exists(root_ / "made");
    if (!resumed_) {
      // Without the marker an earlier construction broke off, perhaps with its cluster still
      // running, so that is stopped before its files are deleted.
      if (fs::exists(root_ / "cluster")) runClusterScript("stop", root_ / "cluster");
      fs::remove_all(root_);
    }
    fs::create_directories(root_);
  } else {
    std::string pattern = (fs::temp_directory_path() / "carvelo-service-bench-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so `pattern` must be writable and afterwards
    // holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  // The cluster of a root run belongs to nobody, who must reach its folder.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  cluster_ = root_ / "cluster";
  runClusterScript(resumed_ ? "resume" : "start", cluster_);

  const std::string socket = (cluster_ / "socket").string();
  // A resumed cluster already has the database, and creating it again would fail; the migration
  // below runs in both cases.
  if (!resumed_) {
    pg::Connection admin(pg::socketConnectionString(socket, "postgres", "postgres"));
    admin.execScript("CREATE DATABASE service_bench");
  }
  connectionString_ = pg::socketConnectionString(socket, "postgres", "service_bench");
  pg::Connection connection(connectionString_);
  service::migrateSchema(connection);

  // The clock holds its own share of the offset, so its copies stay valid apart from this object.
  // Deployment and service get the same clock, so one store in setNow() moves both.
  const std::shared_ptr<std::atomic<std::int64_t>> offset = clockOffset_;
  const service::UnixClock system = service::systemUnixClock();
  const service::UnixClock clock = [offset, system] { return system() + offset->load(); };
  deployment_ = service::prepareDeployment(
      service::DataFolder(root_ / "data"),
      {std::string("https://") + kServerName, std::nullopt, std::nullopt, std::nullopt},
      std::make_shared<service::PgIdentityStore>(connectionString_), clock, [](std::string_view) {});
  certificatePem_ = readFile(deployment_->tls.certificateChain);

  service::HttpServerOptions options;  // the production limits and pools
  // Port 0 lets the system pick a free port, which port() reports.
  options.port = 0;
  service_ = std::make_unique<service::SyncService>(
      *deployment_,
      service::SyncService::Config{connectionString_, options, "", [](const service::ServerLogLine&) {}, clock});
  service_->start();

  ownerEmail_ = "owner@shop.example";
  shopId_ = "bench-shop";
  shopPath_ = "/v1/shops/" + shopId_ + "/";
  deviceId_ = "bench-till";
  if (resumed_) {
    takeTokens(deployment_->identity->signIn(ownerEmail_, kPassword, "127.0.0.1"));
    // takeTokens() keeps no uid, so a second sign-in supplies it; a refusal at the first has
    // already thrown.
    ownerUid_ = std::get<service::IssuedTokens>(deployment_->identity->signIn(ownerEmail_, kPassword, "127.0.0.1")).uid;
  } else {
    // The owner comes first: addShop() needs the uid for the membership and the token for the
    // device requests.
    makeOwner();
    addShop(shopId_, {deviceId_});
  }
  // Written only when everything above succeeded; an exception earlier leaves no marker, and the
  // next run starts over.
  if (kept_ && !resumed_) std::ofstream(root_ / "made") << "1\n";
}

void ServiceEnvironment::makeOwner() {
  const auto added = deployment_->identity->addUser(ownerEmail_, kPassword);
  if (!std::holds_alternative<std::string>(added)) throw std::runtime_error("The owner could not be added.");
  ownerUid_ = std::get<std::string>(added);
  takeTokens(deployment_->identity->signIn(ownerEmail_, kPassword, "127.0.0.1"));
}

void ServiceEnvironment::addShop(const std::string& shopId, const std::vector<std::string>& deviceIds) {
  pg::Connection connection(connectionString_);
  service::ShopStore shops(connection);
  // With any other outcome the approval and membership are skipped, but the devices are still
  // registered.
  if (shops.createShop(shopId, "Corner Pharmacy " + shopId) == service::StoreOutcome::done) {
    shops.approveShop(shopId);
    shops.addMember(shopId, ownerUid_, "owner");
  }
  HttpsClient client(port(), certificatePem_, kServerName);
  for (const std::string& deviceId : deviceIds) {
    const Json registration = {{"deviceId", deviceId}, {"displayName", "Counter " + deviceId}};
    const std::string path = "/v1/shops/" + shopId + "/devices/register";
    // This answer is not checked. The device is then approved directly in the store, and the same
    // request sent again must answer 200 to show that the approval took effect.
    client.request("POST", path, registration.dump(), idToken_);
    service::DeviceStore(connection).approveDevice(shopId, deviceId);
    const HttpsAnswer registered = client.request("POST", path, registration.dump(), idToken_);
    if (registered.status != 200) throw std::runtime_error("The device was not approved: " + registered.body);
  }
}

void ServiceEnvironment::takeTokens(const service::IdentityOutcome& outcome) {
  if (!std::holds_alternative<service::IssuedTokens>(outcome))
    throw std::runtime_error("The owner was refused a token.");
  // Both tokens are replaced together, so the next setNow() refreshes with the latest one.
  idToken_ = std::get<service::IssuedTokens>(outcome).idToken;
  refreshToken_ = std::get<service::IssuedTokens>(outcome).refreshToken;
}

void ServiceEnvironment::setNow(std::int64_t unixSeconds) {
  // The offset is a difference, so time keeps running: at system time 1000, asking for 400 stores
  // -600, and ten seconds later the clock reads 410.
  clockOffset_->store(unixSeconds - service::systemUnixClock()());
  // A refresh issues the token at the new time without the password's cost.
  takeTokens(deployment_->identity->refresh(refreshToken_));
}

ServiceEnvironment::~ServiceEnvironment() {
  service_.reset();
  if (kept_) {
    // An exception leaving a destructor would end the program, so a failing script is ignored here
    // and below.
    try {
      runClusterScript("halt", cluster_);
    } catch (const std::exception&) {
      // The next run resumes it in any case.
    }
    return;
  }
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
  // PostgreSQL refuses to run as root, so a root run's cluster runs as nobody, who must own the
  // folder to write in it. Only this folder changes hands, not anything already inside.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      throw std::runtime_error("The folder could not be given to nobody.");
    }
  }
  return folder;
}

}  // namespace carvelo::bench
