#include "data/hosted/hosted_addresses.h"

namespace carvelo {

QString originOf(const QUrl& address) {
  const int defaultPort = address.scheme() == QStringLiteral("https") ? 443 : 80;
  const int port = address.port(defaultPort);
  QString origin = address.scheme() + QStringLiteral("://") + address.host(QUrl::FullyEncoded);
  if (port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

}  // namespace carvelo
