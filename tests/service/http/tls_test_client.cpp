/*
 * A blocking TLS client for tests of a server on 127.0.0.1. The constructor opens the TCP
 * connection and completes the verified handshake; after that send() writes and readResponse()
 * parses one answer at a time out of pending_, where bytes beyond that answer stay for the next
 * call. ssl_ and fd_ are released together by either close method, and sending or reading needs
 * them open. Failed TLS calls are followed by ERR_clear_error(), because OpenSSL's error queue
 * belongs to the thread and a leftover entry could mislead a later SSL_get_error().
 */
#include "service/http/tls_test_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace carvelo::service::testing {

namespace {

std::string lowerCase(std::string text) {
  // The unsigned char matters: passing a negative char to std::tolower is undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void ignoreBrokenPipes() {
  // Writing to a connection the server has closed raises SIGPIPE, which would end the whole test
  // process. Once ignored, the write just fails and send() returns false. The static runs this
  // once, for the process.
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace

// The caller owns the returned descriptor and must close it; on failure it is closed here before
// the throw.
int TlsTestClient::connectTcp(std::uint16_t port, const std::string& from) {
  ignoreBrokenPipes();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Set before connecting, since on Linux the send timeout also bounds connect().
  timeval timeout{static_cast<time_t>(kTestDeadline.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Binding before connecting fixes the source address the server sees; the port stays 0, so the
  // kernel picks one.
  sockaddr_in own{};
  own.sin_family = AF_INET;
  if (::inet_pton(AF_INET, from.c_str(), &own.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
    ::close(fd);
    throw std::runtime_error("bind to " + from + " failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

TlsTestClient::TlsTestClient(std::uint16_t port, const std::string& caPem, const std::string& serverName,
                             int maxVersion, const std::string& from) {
  // A constructor that throws never gets its destructor run, so whatever open() had already stored
  // is released here.
  try {
    open(port, caPem, serverName, maxVersion, from);
  } catch (...) {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(context_);
    throw;
  }
}

void TlsTestClient::open(std::uint16_t port, const std::string& caPem, const std::string& serverName, int maxVersion,
                         const std::string& from) {
  context_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(context_, 0);  // lets a test offer an old version the server must refuse
  // The minimum follows the maximum down, or the range would be empty: with TLS 1.1 as the
  // highest, 1.0 to 1.1 is offered. With 0 it is 1.2 and up.
  SSL_CTX_set_min_proto_version(context_,
                                maxVersion != 0 && maxVersion < TLS1_2_VERSION ? TLS1_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context_, maxVersion);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())),
                                                &BIO_free);
  X509* ca = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (ca == nullptr) throw std::runtime_error("bad CA PEM");
  // The store takes its own reference, so ours is freed right after.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), ca);
  X509_free(ca);

  // Stored in the member at once, so the constructor's cleanup closes it if a later step throws.
  fd_ = connectTcp(port, from);
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // The first call tells the server which name is wanted; the second makes the handshake fail
  // unless the certificate is valid for that name.
  SSL_set_tlsext_host_name(ssl_, serverName.c_str());
  SSL_set1_host(ssl_, serverName.c_str());
  if (SSL_connect(ssl_) != 1) {
    ERR_clear_error();
    throw std::runtime_error("TLS handshake failed");
  }
}

TlsTestClient::~TlsTestClient() {
  if (ssl_ != nullptr) closeWithNotify();
  if (context_ != nullptr) SSL_CTX_free(context_);
}

bool TlsTestClient::send(std::string_view bytes) {
  std::size_t sent = 0;
  // Empty input returns true without calling SSL_write, whose behaviour for zero bytes is
  // undefined. On false, part of the bytes may already have gone out.
  while (sent < bytes.size()) {
    const int written = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (written <= 0) {
      ERR_clear_error();
      return false;
    }
    sent += static_cast<std::size_t>(written);
  }
  return true;
}

bool TlsTestClient::readMore() {
  char buffer[16384];
  const int read = SSL_read(ssl_, buffer, sizeof buffer);
  // A clean end, an error and a receive timeout all give false; callers cannot tell them apart
  // here.
  if (read <= 0) {
    ERR_clear_error();
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(read));
  return true;
}

std::optional<TestResponse> TlsTestClient::readResponse() {
  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore()) return std::nullopt;
  }
  TestResponse response;
  const std::string head = pending_.substr(0, headEnd);
  pending_.erase(0, headEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  // Takes the three characters after the first space: "HTTP/1.1 200 OK" gives 200.
  response.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
  // lineEnd starts at the end of the status line. The head was cut before its final blank line, so
  // the last header has no line end; it is still read, and then npos ends the loop.
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value of spaces only the search gives npos, and the erase then empties it.
    value.erase(0, value.find_first_not_of(' '));
    // A repeated header overwrites the earlier one, so the last value is kept.
    response.headers[lowerCase(line.substr(0, colon))] = value;
  }
  // Content-Length is the only framing read here; without it the body is taken as empty.
  const std::size_t length =
      std::stoul(response.headers.count("content-length") ? response.headers["content-length"] : "0");
  while (pending_.size() < length) {
    if (!readMore()) return std::nullopt;
  }
  response.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return response;
}

TestResponse TlsTestClient::request(const std::string& method, const std::string& target, const std::string& body,
                                    const std::map<std::string, std::string>& headers) {
  if (!send(formatRequest(method, target, body, headers))) throw std::runtime_error("request not sent");
  auto response = readResponse();
  if (!response) throw std::runtime_error("no response");
  return *response;
}

bool TlsTestClient::waitUntilClosed() {
  char buffer[4096];
  while (true) {
    const int read = SSL_read(ssl_, buffer, sizeof buffer);
    // Anything still arriving is thrown away, so unread responses are lost after this call.
    if (read > 0) continue;
    // Has to come straight after the read, before the error queue is cleared, because it looks at
    // that queue.
    const int error = SSL_get_error(ssl_, read);
    ERR_clear_error();
    // A receive timeout leaves the connection open: the server did not end it.
    return !(error == SSL_ERROR_WANT_READ || (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)));
  }
}

bool TlsTestClient::closedByServer() {
  // Without blocking: session tickets may make the socket readable while it stays open.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  char buffer[4096];
  // Data found on the way is kept in pending_, so a later readResponse() still sees it.
  int read = 0;
  while ((read = SSL_read(ssl_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(read));
  const int error = SSL_get_error(ssl_, read);
  ERR_clear_error();
  ::fcntl(fd_, F_SETFL, flags);
  // These two errors only mean that nothing more can be done without waiting, so the connection is
  // still open.
  return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
}

void TlsTestClient::closeWithNotify() {
  if (ssl_ == nullptr) return;
  // Sends close_notify without waiting for the server's own. It must come before the socket
  // closes.
  SSL_shutdown(ssl_);
  ERR_clear_error();
  SSL_free(ssl_);
  ssl_ = nullptr;
  ::close(fd_);
  fd_ = -1;
}

// Closes the socket first, so no close_notify goes out and the server sees the stream break off.
void TlsTestClient::closeWithoutNotify() {
  if (ssl_ == nullptr) return;
  ::close(fd_);
  fd_ = -1;
  SSL_free(ssl_);
  ssl_ = nullptr;
}

long TlsTestClient::peerCertificateSerial() const {
  // The get1 call hands over a reference that has to be freed; -1 means the server showed no
  // certificate.
  X509* peer = SSL_get1_peer_certificate(ssl_);
  if (peer == nullptr) return -1;
  const long serial = ASN1_INTEGER_get(X509_get0_serialNumber(peer));
  X509_free(peer);
  return serial;
}

std::string formatRequest(const std::string& method, const std::string& target, const std::string& body,
                          const std::map<std::string, std::string>& headers) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: api.carvelo.test\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // A POST with an empty body still states "Content-Length: 0", while a GET without a body has no
  // such line.
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

}  // namespace carvelo::service::testing
