/*
 * Builds shop request addresses and refuses tokens that could not stand in one HTTP header line.
 */
#include "data/hosted/shop_api.h"

#include "core/support/errors.h"

namespace carvelo {

QUrl shopApiAddress(const QUrl& base, const QString& below) {
  QString path = base.path();
  // Avoids a double slash: "/api/" and "s1/sync" give "/api/v1/shops/s1/sync".
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  QUrl address = base;
  address.setPath(path + QStringLiteral("/v1/shops/") + below);
  address.setQuery(QString());
  return address;
}

void requireUsableIdentityToken(const QString& token) {
  if (token.isEmpty() || token.contains(QLatin1Char('\n')) || token.contains(QLatin1Char('\r'))) {
    throw StateError(QStringLiteral("A current identity token is required."));
  }
}

}  // namespace carvelo
