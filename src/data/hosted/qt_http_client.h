#pragma once

#include "data/hosted/http_client.h"

#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace carvelo {

// The platform client over one QNetworkAccessManager on the thread that
// made it (the UI thread). Redirects are followed here, not by Qt, so the
// time bound covers every hop; the body is counted while it arrives and
// the exchange cancelled as soon as it would grow past the cap.
class QtHttpClient : public QObject, public HttpClient {
 public:
  explicit QtHttpClient(QObject* parent = nullptr);
  ~QtHttpClient() override;

  // May be called from any thread; the exchange runs on the client's.
  QFuture<HttpResponse> send(HttpRequest request) override;

  // The Qt request of one hop to `url`. A subclass may change where it is
  // sent and what TLS trusts; nothing else reaches it.
  virtual QNetworkRequest networkRequest(const HttpRequest& request, const QUrl& url) const;

  QNetworkAccessManager& manager() const { return *manager_; }

 private:
  QNetworkAccessManager* manager_;
};

}  // namespace carvelo
