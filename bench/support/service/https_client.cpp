/*
 * Sends HTTP/1.1 requests over one blocking TLS connection and parses the answers by hand. The
 * constructor connects the socket, sets up certificate and name checks and completes the
 * handshake, so an existing object is ready for requests. A request writes its whole text, then
 * calls readMore until pending_ holds the head and the announced body. Bytes beyond that stay in
 * pending_ for the next request, so requests must run one after another.
 */
#include "support/service/https_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace carvelo::bench {
namespace {

// Returns a connected socket that the caller must close; when connecting fails it is closed here
// before the throw.
int connectLoopback(std::uint16_t port) {
  // The static initializer runs once, and its effect is process-wide: writing to a connection the
  // server has closed then returns an error instead of ending the process.
  static const bool ignoringBrokenPipes = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoringBrokenPipes;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // A stuck server fails the benchmark instead of hanging it.
  timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Small requests go out at once instead of waiting for earlier data to be acknowledged, a delay
  // that would show up in measured times.
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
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

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
  // parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// A constructor that throws never reaches the destructor, so each failure path frees what has been
// made up to that point.
HttpsClient::HttpsClient(std::uint16_t port, const std::string& trustedCertificatePem, const std::string& serverName)
    : serverName_(serverName) {
  context_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(trustedCertificatePem.data(), static_cast<int>(trustedCertificatePem.size())), &BIO_free);
  X509* trusted = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (trusted == nullptr) {
    SSL_CTX_free(context_);
    throw std::runtime_error("bad certificate PEM");
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context_);
  X509_STORE_add_cert(store, trusted);
  // The store holds its own reference to the certificate, so this one can be dropped.
  X509_free(trusted);
  // The service's certificate is trusted as it is, not through an authority.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  try {
    fd_ = connectLoopback(port);
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // The first call tells the server which name is wanted, the second makes verification compare
  // that name with the certificate. Both must precede the handshake.
  SSL_set_tlsext_host_name(ssl_, serverName_.c_str());
  SSL_set1_host(ssl_, serverName_.c_str());
  if (SSL_connect(ssl_) != 1) {
    ERR_clear_error();
    SSL_free(ssl_);
    ::close(fd_);
    SSL_CTX_free(context_);
    throw std::runtime_error("TLS handshake failed");
  }
}

HttpsClient::~HttpsClient() {
  SSL_shutdown(ssl_);
  ERR_clear_error();
  SSL_free(ssl_);
  ::close(fd_);
  SSL_CTX_free(context_);
}

void HttpsClient::readMore() {
  char buffer[16384];
  const int read = SSL_read(ssl_, buffer, sizeof buffer);
  // Zero or less covers a closed connection, a TLS error and the 30-second receive timeout alike.
  // The error queue belongs to the thread, so it is emptied to keep old entries from later calls.
  if (read <= 0) {
    ERR_clear_error();
    throw std::runtime_error("the connection ended before the answer");
  }
  pending_.append(buffer, static_cast<std::size_t>(read));
}

HttpsAnswer HttpsClient::request(const std::string& method, const std::string& target, const std::string& body,
                                 const std::string& bearerToken) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + serverName_ + "\r\n";
  if (!bearerToken.empty()) text += "Authorization: Bearer " + bearerToken + "\r\n";
  if (method == "POST")
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  if (SSL_write(ssl_, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size())) {
    ERR_clear_error();
    throw std::runtime_error("the request was not sent");
  }

  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) readMore();
  // Header names may come in any case. Lowering the values too does no harm, as just the status
  // and the length are read from the head.
  const std::string head = lowerCase(pending_.substr(0, headEnd));
  pending_.erase(0, headEnd + 4);
  HttpsAnswer answer;
  // In "http/1.1 200 ok" the first space is at 8, so the three characters from 9 are "200".
  answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  std::size_t length = 0;
  if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // The searched text is 17 characters with its line break, which ties the match to the start of
    // a header line. stoul skips the space before the number and stops at the line end. Without
    // this header the length stays 0 and the body is empty.
    length = std::stoul(head.substr(at + 17));
  }
  while (pending_.size() < length) readMore();
  answer.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return answer;
}

}  // namespace carvelo::bench
