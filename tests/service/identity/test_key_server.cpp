/*
 * Serves a key document over HTTPS from within a test program. The constructor writes the
 * credentials to files, registers the route and starts the server; after that `publish` swaps the
 * document while requests read it, so both sides take the same mutex.
 */
#include "service/identity/test_key_server.h"

#include "core/support/json.h"

namespace carvelo::service::testing {

TestKeyServer::TestKeyServer(const PemCredentials& credentials, const std::filesystem::path& folder) {
  HttpServerOptions options;
  // Port 0 lets the system pick a free port, which `url` asks the running server for.
  options.port = 0;
  options.ioThreads = 1;
  options.workerThreads = 1;
  options.certificateChainFile = folder / "key-server-certificate.pem";
  options.privateKeyFile = folder / "key-server-key.pem";
  writePemFile(options.certificateChainFile, credentials.certificate);
  writePemFile(options.privateKeyFile, credentials.privateKey);
  RouteTable routes;
  routes.add({"GET", "/keys",
              [this](HttpRequest&) {
                std::lock_guard lock(mutex_);
                ++fetches_;
                // The body must be valid JSON because it is parsed on each request; the fetch has
                // been counted by then.
                HttpResponse response = HttpResponse::json(Json::parse(body_));
                if (!cacheControl_.empty()) response.headers.emplace_back("Cache-Control", cacheControl_);
                return response;
              },
              kDefaultBodyLimit, RunsOn::network});
  server_ = std::make_unique<HttpServer>(options, std::move(routes));
  server_->start();
}

// The route's handler holds `this`, so the server is stopped while the mutex and texts it uses
// still exist.
TestKeyServer::~TestKeyServer() { server_->stop(); }

void TestKeyServer::publish(std::string body, std::string cacheControl) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
  cacheControl_ = std::move(cacheControl);
}

int TestKeyServer::fetches() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

std::string TestKeyServer::url() const { return "https://127.0.0.1:" + std::to_string(server_->port()) + "/keys"; }

}  // namespace carvelo::service::testing
