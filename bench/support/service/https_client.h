#pragma once

#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace carvelo::bench {

struct HttpsAnswer {
  int status = 0;
  std::string body;
};

// One keep-alive TLS connection to a service on 127.0.0.1 that trusts one
// certificate (the service's own, self-signed) and checks the server name,
// as a device would. Blocking; throws std::runtime_error when the
// connection fails or the server ends it.
class HttpsClient {
 public:
  HttpsClient(std::uint16_t port, const std::string& trustedCertificatePem, const std::string& serverName);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  HttpsAnswer request(const std::string& method, const std::string& target, const std::string& body = {},
                      const std::string& bearerToken = {});

 private:
  void readMore();

  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  int fd_ = -1;
  std::string serverName_;
  std::string pending_;
};

}  // namespace carvelo::bench
