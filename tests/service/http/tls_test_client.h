#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace carvelo::service::testing {

struct TestResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A blocking TLS client of a server on 127.0.0.1 that trusts one CA and
// checks the server name, so the tests see what a device would. Every wait
// is bounded by a generous receive timeout, so a broken server fails a test
// instead of hanging it.
class TlsTestClient {
 public:
  // maxVersion: the highest TLS version offered (an OpenSSL constant; 0 for the newest). `from` is the client's
  // own address: any of 127.0.0.0/8 reaches the server, so a test can play clients at different addresses.
  TlsTestClient(std::uint16_t port, const std::string& caPem, const std::string& serverName = "api.carvelo.test",
                int maxVersion = 0, const std::string& from = "127.0.0.1");
  ~TlsTestClient();
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  // Plain TCP only, no handshake (for handshake limits).
  static int connectTcp(std::uint16_t port, const std::string& from = "127.0.0.1");

  bool send(std::string_view bytes);
  // Reads one response; nullopt when the connection ended or failed first.
  std::optional<TestResponse> readResponse();
  TestResponse request(const std::string& method, const std::string& target, const std::string& body = {},
                       const std::map<std::string, std::string>& headers = {});

  // True once the server has ended the connection (within the receive timeout).
  bool waitUntilClosed();
  // True when the server has ended the connection by now (no wait).
  bool closedByServer();

  void closeWithNotify();
  void closeWithoutNotify();

  long peerCertificateSerial() const;

 private:
  void open(std::uint16_t port, const std::string& caPem, const std::string& serverName, int maxVersion,
            const std::string& from);
  bool readMore();

  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  int fd_ = -1;
  std::string pending_;
};

std::string formatRequest(const std::string& method, const std::string& target, const std::string& body = {},
                          const std::map<std::string, std::string>& headers = {});

// The generous bound of every blocking wait in the HTTP tests.
inline constexpr std::chrono::seconds kTestDeadline{20};

}  // namespace carvelo::service::testing
