#pragma once

#include "data/hosted/qt_http_client.h"

#include <QSslConfiguration>

#include <string>

namespace carvelo::testing {

// The real Qt client for tests against the service on 127.0.0.1: every
// request, whatever host it names (the made-up production API and
// identity hosts), goes to the loopback port, while TLS still verifies the
// named host against the test CA alone. A host the service's certificate
// does not name therefore fails, and nothing leaves the machine.
class LoopbackServiceClient : public QtHttpClient {
 public:
  LoopbackServiceClient(quint16 port, const std::string& caCertificatePem);

  QNetworkRequest networkRequest(const HttpRequest& request, const QUrl& url) const override;

 private:
  quint16 port_;
  QSslConfiguration tls_;
};

}  // namespace carvelo::testing
