#include "service/http/https_get.h"

#include "service/data_folder/temporary_folder.h"
#include "service/http/tls_context.h"
#include "service/http/tls_test_client.h"
#include "service/support/test_certificates.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace carvelo::testing {
namespace https_get_test {

using service::HttpsGetOptions;

// One TLS connection on 127.0.0.1 answered with exactly the bytes given
// (nothing for a silent server, which waits until the client leaves): the
// framings the service's own listener never sends.
class RawAnswerServer {
 public:
  RawAnswerServer(SSL_CTX* context, std::optional<std::string> answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{static_cast<time_t>(service::testing::kTestDeadline.count()), 0};
    // On Linux a receive timeout on a listening socket also bounds accept(), so a client that
    // never connects cannot block the join in the destructor for ever.
    setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The port stays 0, which lets the kernel pick a free one; getsockname() then overwrites this
    // address with the port to put in url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens: a client that connects before the thread
    // reaches accept() waits in the backlog instead of being refused.
    thread_ = std::thread([this, context, answer = std::move(answer)] { serveOne(context, answer); });
  }
  ~RawAnswerServer() {
    // The join comes before the close because the thread may still be using listener_. A silent
    // server's thread ends when the client leaves or a read times out, so httpsGet should have
    // returned by now.
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/keys"; }

 private:
  void serveOne(SSL_CTX* context, const std::optional<std::string>& answer) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    timeval timeout{static_cast<time_t>(service::testing::kTestDeadline.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char chunk[4096];
      int read = 0;
      // The whole request head is consumed before answering. Closing a TCP socket with unread
      // input can reset the connection and cost the client the answer.
      while (request.find("\r\n\r\n") == std::string::npos && (read = SSL_read(ssl, chunk, sizeof chunk)) > 0) {
        request.append(chunk, static_cast<std::size_t>(read));
      }
      if (answer) {
        SSL_write(ssl, answer->data(), static_cast<int>(answer->size()));
        // Sends the TLS close_notify, so the client sees an orderly end. That end is what
        // completes a body with no declared length, and what makes a body shorter than its
        // Content-Length count as cut short.
        SSL_shutdown(ssl);
      } else {
        while (SSL_read(ssl, chunk, sizeof chunk) > 0) {
        }
      }
    }
    // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
    SSL_free(ssl);
    ::close(fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

class HttpsGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto certificate = folder_.path() / "certificate.pem";
    const auto key = folder_.path() / "key.pem";
    const auto credentials = authority_.issueServiceCertificate();
    service::testing::writePemFile(certificate, credentials.certificate);
    service::testing::writePemFile(key, credentials.privateKey);
    service::testing::writePemFile(folder_.path() / "ca.pem", authority_.certificatePem());
    context_ = service::makeServerTlsContext(certificate, key);
  }

  HttpsGetOptions options() const {
    HttpsGetOptions options;
    options.caFile = folder_.path() / "ca.pem";
    return options;
  }

  TemporaryFolder folder_;
  service::testing::TestCertificateAuthority authority_;
  service::TlsContextPtr context_;
};

TEST_F(HttpsGetTest, ReadsEachFramingAndRefusesWhatPassesItsLimits) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // nothing: the server stays silent
    HttpsGetOptions options;
    std::optional<std::string> body;  // nothing: refused
    // Read in two ways: the exact Cache-Control value when a body is expected, otherwise a piece
    // of the failure text.
    std::string cacheControlOrFailure;
  };
  HttpsGetOptions smallBody = options();
  // The chunked body below is 4 + 7 = 11 bytes, one more than this limit, though each chunk alone
  // would fit.
  smallBody.bodyLimit = 10;
  HttpsGetOptions smallHead = options();
  smallHead.headLimit = 100;
  HttpsGetOptions quick = options();
  // Far shorter than the server's own wait of kTestDeadline, so it is the client that gives up
  // first.
  quick.timeout = std::chrono::milliseconds(200);
  // The second chunk's size line carries an extension (";x=y") that must not end up in the body,
  // and the two Cache-Control names differ in case yet must be joined with ", ".
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nCache-Control: max-age=5\r\ncache-control: public\r\n\r\n"
      "4\r\n{\"ke\r\n7;x=y\r\nys\":[]}\r\n0\r\n\r\n";
  // In the malformed chunk, size 1 covers only "{", so "}" stands where the chunk's line end is
  // due. In the answer cut short, 2 of the 20 promised bytes arrive before the close.
  const std::vector<Case> cases = {
      {"chunks, and two Cache-Control headers", chunked, options(), R"({"keys":[]})", "max-age=5, public"},
      {"a body until the server closes", "HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\n\r\n{\"keys\":[]}", options(),
       R"({"keys":[]})", "no-cache"},
      {"a status other than 200 is an answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", options(), "{}",
       ""},
      {"chunks past the body limit", chunked, smallBody, std::nullopt, "larger than 10 bytes"},
      {"a head past its limit", "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(200, 'x') + "\r\n\r\n{}", smallHead,
       std::nullopt, "head is too large"},
      {"an answer that is not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", options(), std::nullopt, "not HTTP/1.x"},
      {"a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{}\r\n0\r\n\r\n",
       options(), std::nullopt, "malformed chunk"},
      {"an answer cut short", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{}", options(), std::nullopt,
       "closed the connection inside its answer"},
      {"a server that never answers", std::nullopt, quick, std::nullopt, "reading the answer took too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One server per case, since it accepts a single connection. It is destroyed at the end of
    // each round, after the client has returned.
    const RawAnswerServer server(context_.get(), c.answer);
    const service::HttpsGetOutcome outcome = service::httpsGet(server.url(), c.options);
    // Has to be an ASSERT: the branch below dereferences outcome.answer on the strength of c.body
    // alone.
    ASSERT_EQ(outcome.answer.has_value(), c.body.has_value()) << outcome.failure;
    if (c.body) {
      EXPECT_EQ(outcome.answer->body, *c.body);
      EXPECT_EQ(outcome.answer->cacheControl, c.cacheControlOrFailure);
    } else {
      EXPECT_NE(outcome.failure.find(c.cacheControlOrFailure), std::string::npos) << outcome.failure;
    }
  }
}

TEST(HttpsUrl, ReadsHostPortAndTarget) {
  struct Case {
    const char* url;
    bool valid;
    const char* host;
    std::uint16_t port;
    const char* target;
  };
  // The accepted rows show the defaults: port 443 when none is given, target "/" when there is no
  // path, a scheme in any case, and IPv6 brackets dropped from the host. The refused ones are
  // plain http, user info, a port above 65535, a fragment and an empty host.
  const Case cases[] = {
      {"https://id.example.com/keys", true, "id.example.com", 443, "/keys"},
      {"https://127.0.0.1:8443/v1/keys?x=1", true, "127.0.0.1", 8443, "/v1/keys?x=1"},
      {"HTTPS://[::1]:9000", true, "::1", 9000, "/"},
      {"http://id.example.com/keys", false, "", 0, ""},
      {"https://user@id.example.com/keys", false, "", 0, ""},
      {"https://id.example.com:70000/keys", false, "", 0, ""},
      {"https://id.example.com/keys#part", false, "", 0, ""},
      {"https:///keys", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parsed = service::parseHttpsUrl(c.url);
    ASSERT_EQ(parsed.has_value(), c.valid);
    // A refused URL has nothing more to compare; the host, port and target in its row are only
    // fillers.
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->target, c.target);
  }
}

}  // namespace https_get_test
}  // namespace carvelo::testing
