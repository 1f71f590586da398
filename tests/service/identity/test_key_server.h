#pragma once

#include "service/http/http_server.h"
#include "service/support/test_certificates.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace carvelo::service::testing {

// An identity service's key address on 127.0.0.1: the service's own HTTPS
// listener presenting a certificate of a test CA and answering GET /keys
// with the document published last, counting the fetches.
class TestKeyServer {
 public:
  // The certificate files are written into `folder`.
  TestKeyServer(const PemCredentials& credentials, const std::filesystem::path& folder);
  ~TestKeyServer();

  void publish(std::string body, std::string cacheControl);
  int fetches() const;
  std::string url() const;  // https://127.0.0.1:<port>/keys

 private:
  mutable std::mutex mutex_;
  std::string body_ = "{}";
  std::string cacheControl_;
  int fetches_ = 0;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace carvelo::service::testing
