#pragma once

#include "core/support/errors.h"
#include "core/support/json.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace carvelo {

// Header lines in the order given; names compare without regard to case.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of the first header called `name`, or none.
std::optional<QByteArray> headerValue(const HttpHeaders& headers, const QByteArray& name);

// One exchange with a remote service. Every request names its own bounds:
// nothing the hosted stack sends may wait or read without limit.
struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;  // UTF-8 JSON or form text, sent as given
  // Off for everything the hosted stack sends: a 3xx is then an answer.
  bool followRedirects = false;
  // From sending the request to the last byte of the body.
  std::chrono::milliseconds totalTimeout{30000};
  // Until the status line and headers arrived; none means the total bound.
  std::optional<std::chrono::milliseconds> headTimeout;
  // Longest silence between two chunks of the body; none means the total bound.
  std::optional<std::chrono::milliseconds> chunkGapTimeout;
  // Counted while reading: the exchange is cancelled as soon as the body
  // would grow past it.
  qint64 maxBodyBytes = 2 * 1024 * 1024;

  // Sets or replaces a header.
  void setHeader(const QByteArray& name, const QByteArray& value);
  // The JSON text as the body, with Content-Type "application/json".
  void setJsonBody(const Json& value);
  // application/x-www-form-urlencoded: every byte outside A-Z a-z 0-9 - . _ ~
  // is percent-encoded ("+" and spaces included, which QUrlQuery leaves).
  void setFormBody(const QList<std::pair<QString, QString>>& fields);
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  QByteArray body;

  std::optional<QByteArray> header(const QByteArray& name) const { return headerValue(headers, name); }
};

// Why an exchange ended without a response; callers map these to the
// failures of their own area.
enum class HttpFailureKind {
  timeout,       // a time bound of the request ran out
  transport,     // connection, TLS or protocol failure, or a dropped connection
  bodyTooLarge,  // the body grew past the request's cap
};

class HttpFailure : public CarveloError {
 public:
  HttpFailure(HttpFailureKind kind, const QString& message) : CarveloError(message), kind_(kind) {}
  HttpFailureKind kind() const { return kind_; }

 private:
  HttpFailureKind kind_;
};

class HttpTimeoutException : public HttpFailure {
 public:
  explicit HttpTimeoutException(const QString& message = QStringLiteral("The request timed out."))
      : HttpFailure(HttpFailureKind::timeout, message) {}
};

class HttpTransportException : public HttpFailure {
 public:
  explicit HttpTransportException(const QString& message) : HttpFailure(HttpFailureKind::transport, message) {}
};

// A TLS handshake refused because this device does not trust the
// service's certificate; the message names the host and why.
class HttpCertificateException : public HttpTransportException {
 public:
  explicit HttpCertificateException(const QString& message) : HttpTransportException(message) {}
};

class HttpBodyTooLargeException : public HttpFailure {
 public:
  explicit HttpBodyTooLargeException(
      const QString& message = QStringLiteral("The response exceeds the request's size bound."))
      : HttpFailure(HttpFailureKind::bodyTooLarge, message) {}
};

// Sends requests and answers every status as a response; only the failures
// above end a future without one. Called on the thread that owns the
// client (the UI thread); the future completes there.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual QFuture<HttpResponse> send(HttpRequest request) = 0;
};

}  // namespace carvelo
