#pragma once

#include "service/app/sync_service.h"
#include "service/data_folder/temporary_folder.h"
#include "service/http/tls_test_client.h"
#include "service/store/pg_identity_store.h"
#include "service/store/shop_store.h"
#include "service/support/test_certificates.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::testing {

inline constexpr const char* kPassword = "correct horse battery";

// The service in this process over the test database, on 127.0.0.1 port 0,
// presenting a certificate of a test CA for "api.carvelo.test".
class SyncServiceTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    const auto certificate = folder_.path() / "tls-certificate.pem";
    const auto key = folder_.path() / "tls-key.pem";
    const service::testing::PemCredentials credentials = authority_.issueServiceCertificate();
    service::testing::writePemFile(certificate, credentials.certificate);
    service::testing::writePemFile(key, credentials.privateKey);
    deployment_ = service::prepareDeployment(
        service::DataFolder(folder_.path() / "data"), {"https://api.carvelo.test", std::nullopt, certificate, key},
        std::make_shared<service::PgIdentityStore>(connectionString() + " application_name=" + workerApplication_),
        clock(), [](std::string_view) {});

    service::HttpServerOptions options;
    options.port = 0;
    options.ioThreads = 1;
    options.workerThreads = 1;  // one store connection, so a test knows which one it cut
    options.stopTimeout = std::chrono::seconds(2);
    service::SyncService::Config config{connectionString() + " application_name=" + workerApplication_, options, "",
                                        [this](const service::ServerLogLine& line) { remember(line); }, clock()};
    configure(config);
    service_ = std::make_unique<service::SyncService>(*deployment_, std::move(config));
    service_->start();
  }

  // A fixture's changes to the service's configuration.
  virtual void configure(service::SyncService::Config&) {}

  service::UnixClock clock() {
    return [this] { return now_.load(); };
  }

  void remember(const service::ServerLogLine& line) {
    if (line.kind != service::ServerLogLine::Kind::request) return;
    std::lock_guard lock(logMutex_);
    requestLog_.push_back(service::formatServerLogLine(line));
    logged_.notify_all();
  }
  // The request lines once one starts with `start` (a line is written after its answer went out).
  std::vector<std::string> requestLogWith(const std::string& start) {
    std::unique_lock lock(logMutex_);
    logged_.wait_for(lock, service::testing::kTestDeadline, [&] {
      return std::any_of(requestLog_.begin(), requestLog_.end(),
                         [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    });
    return requestLog_;
  }

  // A client connecting from `from`, any address of 127.0.0.0/8.
  std::unique_ptr<service::testing::TlsTestClient> client(const std::string& from = "127.0.0.1") {
    return std::make_unique<service::testing::TlsTestClient>(service_->port(), authority_.certificatePem(),
                                                             "api.carvelo.test", 0, from);
  }

  std::string keyQuery() const { return "?key=" + deployment_->settings.webApiKey; }

  // A new built-in identity account and its identity token.
  struct SignedIn {
    std::string uid;
    std::string idToken;
  };
  SignedIn signIn(service::testing::TlsTestClient& client) {
    const std::string email = uniqueId("user") + "@shop.example";
    const auto added = deployment_->identity->addUser(email, kPassword);
    EXPECT_TRUE(std::holds_alternative<std::string>(added));
    const service::testing::TestResponse answer = signInAnswer(client, email, kPassword);
    EXPECT_EQ(answer.status, 200) << answer.body;
    const Json body = Json::parse(answer.body);
    EXPECT_EQ(body.at("localId"), std::get<std::string>(added));
    return {body.at("localId").get<std::string>(), body.at("idToken").get<std::string>()};
  }

  service::testing::TestResponse signInAnswer(service::testing::TlsTestClient& client, const std::string& email,
                                              const std::string& password) {
    const Json request = {{"email", email}, {"password", password}, {"returnSecureToken", true}};
    return client.request("POST", "/v1/accounts:signInWithPassword" + keyQuery(), request.dump(),
                          {{"Content-Type", "application/json"}});
  }

  // An approved shop with the user as its owner.
  std::string ownedShop(const std::string& uid) {
    const std::string shop = uniqueId("shop");
    service::ShopStore shops(connection());
    EXPECT_EQ(shops.createShop(shop, "Corner Pharmacy"), service::StoreOutcome::done);
    EXPECT_EQ(shops.approveShop(shop), service::StoreOutcome::done);
    EXPECT_EQ(shops.addMember(shop, uid, "owner"), service::StoreOutcome::done);
    return shop;
  }

  static std::map<std::string, std::string> bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  // The workers' and the identity store's connections go by this name, so a test can find them and no other test's.
  const std::string workerApplication_ = uniqueId("sync-service-worker");
  TemporaryFolder folder_;
  service::testing::TestCertificateAuthority authority_;
  std::atomic<std::int64_t> now_{static_cast<std::int64_t>(std::time(nullptr))};
  std::optional<service::Deployment> deployment_;
  std::mutex logMutex_;
  std::condition_variable logged_;
  std::vector<std::string> requestLog_;
  // Last, so that it stops first: its threads log a request after the answer went out.
  std::unique_ptr<service::SyncService> service_;
};

}  // namespace carvelo::testing
