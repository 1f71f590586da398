/*
 * Sends HTTP requests through Qt's network manager and answers each with a future. send() moves to
 * the client's thread and creates an Exchange there, which follows redirects itself, one hop() per
 * address, and collects the body under size and time limits. An exchange ends once, with a
 * response or an exception: done_ guards that, and later timer events or failures are ignored.
 * Replies are released through the event loop, and the exchange then deletes itself.
 */
#include "data/hosted/qt_http_client.h"

#include "data/hosted/hosted_addresses.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QSslError>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <exception>
#include <utility>

namespace carvelo {
namespace {

constexpr int kMaxRedirects = 5;
// What Qt buffers ahead of our reads; the cap is checked on every chunk.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// Other 3xx statuses, such as 304, are handed to the caller as ordinary answers.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Connection, TLS, proxy and protocol failures; a refused status
// (content and server errors) is an answer. Qt names a 400 answer a
// protocol error and a 407 a proxy's, so those two go by the status.
bool isTransportError(QNetworkReply::NetworkError error, const QVariant& status) {
  if ((error == QNetworkReply::ProtocolInvalidOperationError && status.toInt() == 400) ||
      (error == QNetworkReply::ProxyAuthenticationRequiredError && status.toInt() == 407)) {
    return false;
  }
  // Qt numbers its errors in groups: below 200 are connection and proxy errors, 200 to 299
  // content, 300 to 399 protocol, and above that server errors. A 404 is reported as 203 and
  // therefore counts as an answer.
  const int code = static_cast<int>(error);
  return code != QNetworkReply::NoError && (code < 200 || (code >= 300 && code < 400));
}

// One request with its redirects, from sending to the last byte or the
// first failure. Deletes itself when done.
class Exchange : public QObject {
 public:
  // The client is the parent, so destroying it destroys running exchanges, and their destructor
  // settles the promise.
  Exchange(QtHttpClient& client, HttpRequest request, QPromise<HttpResponse> promise)
      : QObject(&client), client_(client), request_(std::move(request)), promise_(std::move(promise)) {
    for (QTimer* timer : {&total_, &head_, &gap_}) {
      timer->setSingleShot(true);
      connect(timer, &QTimer::timeout, this, [this] { fail(HttpTimeoutException()); });
    }
  }

  ~Exchange() override {
    if (!done_) settle(HttpTransportException(QStringLiteral("The HTTP client was closed.")));
  }

  void start() {
    // Started once for the whole exchange, so redirects share this limit, while the head timer
    // starts again on each hop.
    total_.start(request_.totalTimeout);
    method_ = request_.method;
    body_ = request_.body;
    hop(request_.url);
  }

 private:
  void hop(const QUrl& url) {
    // Body bytes and certificate problems belong to one hop; leftovers from a redirect answer
    // would end up in the final response.
    received_.clear();
    certificateProblems_.clear();
    url_ = url;
    QNetworkRequest request = client_.networkRequest(request_, url);
    // Qt must not follow redirects by itself, or the hop count, the HTTPS rule and the removal of
    // Authorization in this class would be bypassed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : request_.headers) {
      // Credentials go only to the origin they were meant for.
      if (crossedOrigin_ && name.compare("Authorization", Qt::CaseInsensitive) == 0) continue;
      request.setRawHeader(name, value);
    }
    reply_ = client_.manager().sendCustomRequest(request, method_, body_);
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { headArrived(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { readChunk(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
    // Kept so that a refused handshake says why: the reply itself says only
    // that the handshake failed.
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
      for (const QSslError& error : errors) {
        if (!certificateProblems_.contains(error.errorString())) certificateProblems_.append(error.errorString());
      }
    });
    if (request_.headTimeout) head_.start(*request_.headTimeout);
  }

  void headArrived() {
    head_.stop();
    bool known = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A declared length above the cap fails before the body is read. A missing or wrong length is
    // covered by the count in readChunk().
    if (known && length > request_.maxBodyBytes) return fail(HttpBodyTooLargeException());
    restartGapTimer();
  }

  void readChunk() {
    // Data may be noticed before the head was handled; handling it here stops the head timer and
    // checks the declared length first.
    if (head_.isActive()) headArrived();
    if (done_) return;
    // Counting the waiting bytes before taking them keeps received_ within the cap: with a cap of
    // 100, 90 received and 20 waiting fails.
    if (received_.size() + reply_->bytesAvailable() > request_.maxBodyBytes) return fail(HttpBodyTooLargeException());
    received_.append(reply_->readAll());
    restartGapTimer();
  }

  void restartGapTimer() {
    if (request_.chunkGapTimeout) gap_.start(*request_.chunkGapTimeout);
  }

  void finished() {
    if (done_) return;
    // Takes the bytes still buffered when the reply ended. This can exceed the cap and settle the
    // exchange, hence the second test of done_.
    readChunk();
    if (done_) return;
    head_.stop();
    gap_.stop();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply_->error(), status) || !status.isValid()) {
      if (!certificateProblems_.isEmpty()) {
        const QString host = url_.port() < 0 ? url_.host() : url_.host() + u':' + QString::number(url_.port());
        return fail(HttpCertificateException(QStringLiteral("This device does not trust the certificate of %1: %2")
                                                 .arg(host, certificateProblems_.join(QStringLiteral("; ")))));
      }
      return fail(HttpTransportException(reply_->errorString()));
    }
    HttpResponse response{status.toInt(), reply_->rawHeaderPairs(), received_};
    // A redirect status without a Location header is returned as the answer.
    if (request_.followRedirects && isRedirect(response.status) && response.header("Location")) {
      return redirect(response);
    }
    // The total timer may still fire before the deferred deletion; fail() then returns because
    // done_ is set.
    done_ = true;
    releaseReply();
    promise_.addResult(std::move(response));
    promise_.finish();
    deleteLater();
  }

  void redirect(const HttpResponse& response) {
    // A relative Location is resolved against the address of the current hop, not the first one.
    const QUrl target = url_.resolved(QUrl::fromEncoded(*response.header("Location")));
    // Five redirects are followed and the sixth fails.
    if (++redirects_ > kMaxRedirects) return fail(HttpTransportException(QStringLiteral("Too many redirects.")));
    if (!target.isValid() || (url_.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))) {
      return fail(HttpTransportException(QStringLiteral("A redirect left HTTPS.")));
    }
    // As browsers do: 303, and 301 and 302 after a POST, continue as a GET.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && method_ == "POST")) {
      method_ = "GET";
      body_.clear();
    }
    // Compared with the first address and never reset: after going from one origin to another and
    // back, Authorization stays off.
    crossedOrigin_ = crossedOrigin_ || originOf(target) != originOf(request_.url);
    // The old reply has to be let go first, because hop() overwrites reply_ and its late signals
    // would otherwise be taken for the new one's.
    releaseReply();
    hop(target);
  }

  template <typename E>
  void fail(E failure) {
    if (done_) return;
    settle(std::move(failure));
    deleteLater();
  }

  // Does not schedule deletion, so the destructor can use it too; fail() adds that step.
  template <typename E>
  void settle(E failure) {
    done_ = true;
    for (QTimer* timer : {&total_, &head_, &gap_}) timer->stop();
    releaseReply();
    promise_.setException(std::make_exception_ptr(std::move(failure)));
    promise_.finish();
  }

  // Cancels whatever is still arriving. The abort waits for the event loop:
  // Qt may still be inside the reply's own signal, which an abort there upsets.
  void releaseReply() {
    if (!reply_) return;
    // Disconnected at once, since the later abort makes the reply emit finished. The queued call
    // has the reply as its context, so it is dropped if the reply is destroyed first.
    reply_->disconnect(this);
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    QMetaObject::invokeMethod(
        reply,
        [reply] {
          if (reply->isRunning()) reply->abort();
          reply->deleteLater();
        },
        Qt::QueuedConnection);
  }

  QtHttpClient& client_;
  HttpRequest request_;
  QPromise<HttpResponse> promise_;
  // Becomes null when the reply is destroyed elsewhere, for instance together with the manager,
  // and releaseReply() then does nothing.
  QPointer<QNetworkReply> reply_;
  QUrl url_;
  QByteArray method_;
  QByteArray body_;
  bool crossedOrigin_ = false;
  QByteArray received_;
  QStringList certificateProblems_;
  QTimer total_;
  QTimer head_;
  QTimer gap_;
  int redirects_ = 0;
  bool done_ = false;
};

}  // namespace

QtHttpClient::QtHttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  // releaseReply() deletes each reply itself, so Qt must not do so as well.
  manager_->setAutoDeleteReplies(false);
}

QtHttpClient::~QtHttpClient() = default;

QFuture<HttpResponse> QtHttpClient::send(HttpRequest request) {
  // A QPromise can only be moved; the shared pointer keeps the lambda below from having to own it
  // directly.
  auto promise = std::make_shared<QPromise<HttpResponse>>();
  promise->start();
  QFuture<HttpResponse> future = promise->future();
  // A request the client never started (it was destroyed first) ends cancelled.
  auto begin = [this, promise, request = std::move(request)]() mutable {
    (new Exchange(*this, std::move(request), std::move(*promise)))->start();
  };
  // The manager and its replies belong to the client's thread, so a call from another thread is
  // queued there.
  if (QThread::currentThread() == thread()) {
    begin();
  } else {
    QMetaObject::invokeMethod(this, std::move(begin), Qt::QueuedConnection);
  }
  return future;
}

// hop() sets its redirect, cookie and cache attributes after this call, so they override the same
// ones set here.
QNetworkRequest QtHttpClient::networkRequest(const HttpRequest&, const QUrl& url) const { return QNetworkRequest(url); }

}  // namespace carvelo
