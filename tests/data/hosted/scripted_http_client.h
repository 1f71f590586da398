#pragma once

#include "data/hosted/http_client.h"

#include "core/async/futures.h"
#include "support/pending_result.h"

#include <QMutex>
#include <QMutexLocker>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace carvelo::testing {

// An HttpClient that answers from a script, one entry per request in the
// order sent, and keeps every request for inspection. A response body over
// the request's cap fails as the real client does; a request with no
// script left fails as a dropped connection.
class ScriptedHttpClient : public HttpClient {
 public:
  using Answer = std::function<QFuture<HttpResponse>(const HttpRequest&)>;

  // The general form: any answer, computed from the request.
  void answer(Answer answer) {
    QMutexLocker lock(&mutex_);
    script_.push_back(std::move(answer));
  }

  void respond(int status, QByteArray body = {}, HttpHeaders headers = {}) {
    answer([status, body = std::move(body), headers = std::move(headers)](const HttpRequest& request) {
      if (body.size() > request.maxBodyBytes) {
        return failedFuture<HttpResponse>(std::make_exception_ptr(HttpBodyTooLargeException()));
      }
      return readyFuture(HttpResponse{status, headers, body});
    });
  }

  void respondJson(int status, const Json& body) {
    const std::string text = body.dump();
    respond(status, QByteArray(text.data(), static_cast<qsizetype>(text.size())),
            {{"Content-Type", "application/json"}});
  }

  template <typename E>
  void fail(E failure) {
    answer([failure](const HttpRequest&) { return failedFuture<HttpResponse>(std::make_exception_ptr(failure)); });
  }

  // A connection that closed before the answer was complete (a truncated body).
  void dropConnection() { fail(HttpTransportException(QStringLiteral("The connection was closed."))); }

  // A request whose time bound ran out.
  void timeOut() { fail(HttpTimeoutException()); }

  // An answer that stays open until the test completes or fails it.
  PendingResult<HttpResponse> hold() {
    PendingResult<HttpResponse> pending;
    answer([pending](const HttpRequest&) { return pending.future(); });
    return pending;
  }

  QFuture<HttpResponse> send(HttpRequest request) override {
    Answer next;
    {
      QMutexLocker lock(&mutex_);
      requests_.append(request);
      if (!script_.empty()) {
        next = std::move(script_.front());
        script_.pop_front();
      }
    }
    if (!next) {
      return failedFuture<HttpResponse>(
          std::make_exception_ptr(HttpTransportException(QStringLiteral("No scripted answer is left."))));
    }
    return next(request);
  }

  QList<HttpRequest> requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
  }

  qsizetype unusedAnswers() const {
    QMutexLocker lock(&mutex_);
    return static_cast<qsizetype>(script_.size());
  }

 private:
  mutable QMutex mutex_;
  std::deque<Answer> script_;
  QList<HttpRequest> requests_;
};

}  // namespace carvelo::testing
