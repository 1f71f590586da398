/*
 * Sends a request to the loopback port by rewriting the host and port of its URL, then puts the
 * named host back where TLS and the service look for it.
 */
#include "data/hosted/loopback_service_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslCertificate>

namespace carvelo::testing {

LoopbackServiceClient::LoopbackServiceClient(quint16 port, const std::string& caCertificatePem)
    : port_(port), tls_(QSslConfiguration::defaultConfiguration()) {
  tls_.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(caCertificatePem), QSsl::Pem));
  // A proxy from the environment would take the request elsewhere.
  manager().setProxy(QNetworkProxy::NoProxy);
}

QNetworkRequest LoopbackServiceClient::networkRequest(const HttpRequest& request, const QUrl& url) const {
  QUrl loopback = url;
  loopback.setHost(QStringLiteral("127.0.0.1"));
  loopback.setPort(port_);
  QNetworkRequest mapped = QtHttpClient::networkRequest(request, loopback);
  mapped.setPeerVerifyName(url.host());
  mapped.setSslConfiguration(tls_);
  // Otherwise Qt would derive this header from the rewritten URL.
  mapped.setRawHeader("Host", url.authority(QUrl::FullyEncoded).toUtf8());
  return mapped;
}

}  // namespace carvelo::testing
