/*
 * Fetches one https URL with a single blocking GET and gives back either the answer or a sentence
 * saying why there is none. httpsGet parses the URL, holds SIGPIPE and calls getOnce, which
 * connects a non-blocking socket, performs the handshake inside TlsExchange, writes the request
 * and reads status, headers and body through the exchange's buffer. One deadline fixed at the
 * start bounds the waits on the TLS connection, and connecting gets an earlier one when its own
 * timeout is shorter. A failing step throws Failure, which unwinds socket and TLS state before
 * httpsGet turns it into the outcome.
 */
#include "service/http/https_get.h"

#include "service/http/tls_context.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <utility>

namespace carvelo::service {
namespace {

using Clock = std::chrono::steady_clock;

// A refusal of the exchange; caught once, at the top, as the outcome's failure.
struct Failure {
  std::string sentence;
};

std::string lowerCaseText(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isIpAddress(const std::string& host) {
  // Sized for an IPv6 address, so the shorter IPv4 form fits too; only the return values matter.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// A peer that closes while the request is written must not end the process
// with SIGPIPE: the signal is held in this thread for the exchange and a
// pending one it raised is taken before the mask is restored.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembers a SIGPIPE that was pending before the exchange, so the destructor does not swallow
    // a signal it did not cause.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout makes sigtimedwait take the pending signal without blocking. It has to
      // happen before the mask is restored, or the signal would be delivered at that moment.
      const timespec none{0, 0};
      sigtimedwait(&pipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// Sole owner of a file descriptor, closed on destruction; -1 means it holds none. Declaring the
// moves removes the copies, so two objects never close the same descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    // The swap hands the old descriptor to the other object, whose destructor closes it.
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already past gives 0 rather than a negative number, which poll would take as
  // waiting forever. The upper bound keeps the cast to int in range. Less than one whole
  // millisecond left also counts as 0.
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until the socket can be read or written; false at the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const int wait = millisecondsUntil(deadline);
    if (wait == 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    // Errors and hang-ups count as ready too; the socket or TLS call that follows finds out which
    // it was.
    if (ready > 0) return true;
    if (ready == 0) return false;
    // An interrupted poll goes round again with the time left computed afresh, so signals cannot
    // stretch the deadline.
    if (errno != EINTR) return false;
  }
}

// Tries the resolved addresses in order and returns the first socket that connects. The deadline
// is shared by all of them, not granted to each. A socket that fails is closed as its loop turn
// ends.
Socket connectTo(const HttpsUrl& url, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url.port);
  if (const int error = getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); error != 0) {
    throw Failure{"the host " + url.host + " was not found: " + gai_strerror(error)};
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) continue;
    if (::connect(socket.fd(), address->ai_addr, address->ai_addrlen) != 0) {
      // A non-blocking connect normally reports EINPROGRESS and finishes later; writability marks
      // the end of the attempt.
      if (errno != EINPROGRESS || !waitFor(socket.fd(), POLLOUT, deadline)) continue;
      int error = 0;
      socklen_t length = sizeof error;
      // Writable does not mean connected: a refused connection also wakes the poll, and only
      // SO_ERROR tells the two apart.
      if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) continue;
    }
    return socket;
  }
  throw Failure{"no connection to " + url.host + ":" + port + " could be made in time"};
}

TlsContextPtr clientContext(const HttpsGetOptions& options) {
  TlsContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) throw Failure{"no TLS context: " + lastOpenSslError()};
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // The length of every answer is known from its framing, so a close without close-notify truncates nothing unseen.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  const bool trusted = options.caFile
                           ? SSL_CTX_load_verify_locations(context.get(), options.caFile->c_str(), nullptr) == 1
                           : SSL_CTX_set_default_verify_paths(context.get()) == 1;
  if (!trusted) {
    throw Failure{"the trusted certificates could not be read" +
                  (options.caFile ? " from " + options.caFile->string() : std::string()) + ": " + lastOpenSslError()};
  }
  return context;
}

// One TLS connection and the bytes read from it but not yet taken.
class TlsExchange {
 public:
  // Takes over the socket and completes the handshake, so a constructed object is ready for write.
  // If anything here throws, the members already built are destroyed, which closes the socket.
  TlsExchange(SSL_CTX* context, const HttpsUrl& url, Socket socket, Clock::time_point deadline)
      : ssl_(SSL_new(context)), socket_(std::move(socket)), deadline_(deadline) {
    if (!ssl_) throw Failure{"no TLS connection: " + lastOpenSslError()};
    // The expected identity has to be set before SSL_connect, because it is checked during the
    // handshake. An address is matched against the certificate's IP entries and sent without
    // server name indication, which carries host names only.
    if (isIpAddress(url.host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), url.host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_.get(), url.host.c_str());
      SSL_set1_host(ssl_.get(), url.host.c_str());
    }
    SSL_set_fd(ssl_.get(), socket_.fd());
    while (true) {
      const int done = SSL_connect(ssl_.get());
      if (done == 1) break;
      const long verified = SSL_get_verify_result(ssl_.get());
      // Looked at before the general error, so that a rejected certificate is reported with its
      // own reason and not as a failed handshake.
      if (verified != X509_V_OK) {
        throw Failure{std::string("the server's certificate is not trusted: ") +
                      X509_verify_cert_error_string(verified)};
      }
      wait(done, "the TLS handshake");
    }
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      // After a wait the loop repeats the call with the same pointer and length, as OpenSSL
      // requires for an unfinished write; bytes moves on only once data was accepted. The loop
      // condition also keeps a zero-length SSL_write from happening.
      const int written = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      wait(written, "sending the request");
    }
  }

  // Reads more bytes; false when the server has closed the connection.
  bool readMore() {
    // 16 KiB is the largest plaintext a TLS record carries, so one read can empty a record.
    char chunk[16 * 1024];
    while (true) {
      const int read = SSL_read(ssl_.get(), chunk, sizeof chunk);
      if (read > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(read));
        return true;
      }
      if (SSL_get_error(ssl_.get(), read) == SSL_ERROR_ZERO_RETURN) return false;
      wait(read, "reading the answer");
    }
  }

  // The next n unread bytes, taken.
  std::string take(std::size_t n) {
    while (buffer_.size() - position_ < n) {
      if (!readMore()) throw Failure{"the server closed the connection inside its answer"};
    }
    std::string taken = buffer_.substr(position_, n);
    position_ += n;
    compact();
    return taken;
  }

  // The next line without its CRLF, taken; a longer one than `limit` bytes fails with `tooLong`.
  std::string takeLine(std::size_t limit, const char* tooLong) {
    std::size_t end;
    while ((end = buffer_.find("\r\n", position_)) == std::string::npos) {
      // The extra byte allows for a CR whose LF has not arrived. With limit 0, one buffered byte
      // may still be the start of an empty line, but two bytes that are not CRLF fail.
      if (buffer_.size() - position_ > limit + 1) throw Failure{tooLong};
      if (!readMore()) throw Failure{"the server closed the connection inside its answer"};
    }
    if (end - position_ > limit) throw Failure{tooLong};
    std::string line = buffer_.substr(position_, end - position_);
    position_ = end + 2;
    compact();
    return line;
  }

  // Everything until the server closes, at most `limit` bytes.
  std::string takeRest(std::size_t limit) {
    // Reading goes on at exactly the limit, because only another read shows whether the server has
    // closed or sends more. Memory therefore exceeds the limit by at most one chunk.
    while (buffer_.size() - position_ <= limit && readMore()) {
    }
    if (buffer_.size() - position_ > limit)
      throw Failure{"the answer is larger than " + std::to_string(limit) + " bytes"};
    return take(buffer_.size() - position_);
  }

 private:
  // Returns only when the TLS call should be repeated; a timeout or any other error throws. The
  // direction comes from OpenSSL and not from the caller, as a read may need to write first and
  // the reverse.
  void wait(int result, const char* during) {
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!waitFor(socket_.fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline_)) {
        throw Failure{std::string(during) + " took too long"};
      }
      return;
    }
    throw Failure{std::string(during) + " failed: " + lastOpenSslError()};
  }

  // Drops taken bytes only once more than 64 KiB of them have gathered, so that reading many short
  // lines does not shift the buffer each time. Any position held from before the call is invalid
  // afterwards.
  void compact() {
    if (position_ > 64 * 1024) {
      buffer_.erase(0, position_);
      position_ = 0;
    }
  }

  // The socket is destroyed before the TLS object, being declared after it. SSL_set_fd does not
  // pass on ownership of the descriptor, so it is closed once.
  TlsConnectionPtr ssl_;
  Socket socket_;
  Clock::time_point deadline_;
  std::string buffer_;
  std::size_t position_ = 0;
};

// Parses an unsigned number in base 10 or 16 after trimming blanks; a sign, another character or
// empty text gives nothing. For example "1a" in base 16 is 1 * 16 + 10 = 26, while in base 10 the
// "a" refuses it.
std::optional<std::size_t> decimal(std::string_view text, int base) {
  text = trimmed(text);
  // Fifteen digits stay below 2 to the 60th even in base 16, so a 64-bit value cannot overflow.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
  }
  return value;
}

std::string requestFor(const HttpsUrl& url) {
  const bool ipv6 = url.host.find(':') != std::string::npos;
  // The URL keeps an IPv6 host without brackets, so they are put back here: host ::1 with port
  // 8443 becomes [::1]:8443.
  std::string host = ipv6 ? "[" + url.host + "]" : url.host;
  if (url.port != 443) host += ":" + std::to_string(url.port);
  return "GET " + url.target + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept: application/json\r\nUser-Agent: carvelo-syncd\r\nConnection: close\r\n\r\n";
}

HttpsAnswer getOnce(const HttpsUrl& url, const HttpsGetOptions& options) {
  const auto start = Clock::now();
  const auto deadline = start + options.timeout;
  const TlsContextPtr context = clientContext(options);
  TlsExchange tls(context.get(), url, connectTo(url, std::min(deadline, start + options.connectTimeout)), deadline);
  tls.write(requestFor(url));

  HttpsAnswer answer;
  std::size_t headLeft = options.headLimit;
  auto headLine = [&] {
    std::string line = tls.takeLine(headLeft, "the answer's head is too large");
    // Charges the line and its CRLF to one budget for the whole head: 65536 less a 15-byte status
    // line leaves 65519. The min stops the unsigned value from wrapping when the CRLF no longer
    // fits.
    headLeft -= std::min(headLeft, line.size() + 2);
    return line;
  };
  const std::string statusLine = headLine();
  // In "HTTP/1.1 200" the space is at index 8 and the status fills 9 to 11, hence the minimum of
  // 12 characters.
  if (statusLine.rfind("HTTP/1.", 0) != 0 || statusLine.size() < 12 || statusLine[8] != ' ') {
    throw Failure{"the server's answer is not HTTP/1.x"};
  }
  const std::optional<std::size_t> status = decimal(statusLine.substr(9, 3), 10);
  if (!status || *status < 100 || *status > 599) throw Failure{"the server's answer has no status"};
  answer.status = static_cast<int>(*status);

  std::optional<std::size_t> contentLength;
  bool chunked = false;
  for (std::string line = headLine(); !line.empty(); line = headLine()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) throw Failure{"the answer has a malformed header"};
    const std::string name = lowerCaseText(trimmed(std::string_view(line).substr(0, colon)));
    const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
    if (name == "content-length") {
      contentLength = decimal(value, 10);
      if (!contentLength) throw Failure{"the answer has a malformed Content-Length"};
    } else if (name == "transfer-encoding") {
      chunked = lowerCaseText(value).find("chunked") != std::string::npos;
    } else if (name == "cache-control") {
      answer.cacheControl += (answer.cacheControl.empty() ? "" : ", ") + std::string(value);
    }
  }

  constexpr const char* kMalformedChunk = "the answer has a malformed chunk";
  const std::string tooLarge = "the answer is larger than " + std::to_string(options.bodyLimit) + " bytes";
  // Chunked framing takes precedence over a Content-Length, which is then ignored.
  if (chunked) {
    while (true) {
      const std::string sizeLine = tls.takeLine(1024, kMalformedChunk);
      // Anything after a semicolon is a chunk extension and is dropped; without one, find returns
      // npos and the whole line is used.
      const std::optional<std::size_t> size = decimal(sizeLine.substr(0, sizeLine.find(';')), 16);
      if (!size) throw Failure{kMalformedChunk};
      if (*size == 0) break;  // trailers, if any, are left unread
      // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 1048576
      // and 1048000 bytes held, a chunk of 240 hex (576) still fits and 241 does not.
      if (*size > options.bodyLimit - answer.body.size()) throw Failure{tooLarge};
      answer.body += tls.take(*size);
      // Limit 0 accepts only the CRLF that must directly follow the chunk's data.
      tls.takeLine(0, kMalformedChunk);
    }
  } else if (contentLength) {
    if (*contentLength > options.bodyLimit) throw Failure{tooLarge};
    answer.body = tls.take(*contentLength);
  } else {
    answer.body = tls.takeRest(options.bodyLimit);
  }
  return answer;
}

}  // namespace

std::optional<HttpsUrl> parseHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || lowerCaseText(url.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const std::size_t pathStart = std::min(url.find_first_of("/?"), url.size());
  std::string_view authority = url.substr(0, pathStart);
  HttpsUrl parsed;
  if (pathStart < url.size()) parsed.target = std::string(url.substr(pathStart));
  // The target is never empty here, as it is either the default "/" or starts at the character
  // found. A query without a path gains one: "?x=1" becomes "/?x=1".
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  if (authority.find('@') != std::string_view::npos || parsed.target.find('#') != std::string::npos) {
    return std::nullopt;
  }
  // The target is copied unescaped into the request line, where a blank or line break would end it
  // early.
  for (const char c : parsed.target) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  }
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parsed.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
    if (!after.empty() && portText.empty()) return std::nullopt;
  } else {
    const std::size_t colon = authority.find(':');
    parsed.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    }
  }
  if (parsed.host.empty()) return std::nullopt;
  for (const char c : parsed.host) {
    // The colon can only come from a bracketed IPv6 host, since the other branch cuts at the first
    // one. This check also refuses a "#" that directly follows the host.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return std::nullopt;
  }
  if (!portText.empty()) {
    const std::optional<std::size_t> port = decimal(portText, 10);
    // The length check refuses ports padded with zeros, such as 000443.
    if (!port || *port == 0 || *port > 65535 || portText.size() > 5) return std::nullopt;
    parsed.port = static_cast<std::uint16_t>(*port);
  }
  return parsed;
}

HttpsGetOutcome httpsGet(std::string_view url, const HttpsGetOptions& options) {
  const std::optional<HttpsUrl> parsed = parseHttpsUrl(url);
  if (!parsed) return {std::nullopt, "the address " + std::string(url) + " is not an https URL"};
  const SigpipeHeld held;
  // SSL_get_error consults this thread's error queue, so entries left by earlier OpenSSL calls
  // could make a plain retry look like a failure.
  ERR_clear_error();
  try {
    return {getOnce(*parsed, options), ""};
  } catch (const Failure& failure) {
    ERR_clear_error();
    return {std::nullopt, failure.sentence};
  }
}

}  // namespace carvelo::service
