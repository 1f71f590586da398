/*
 * Hashes lists of texts into store keys, cuts an address down to its origin, and tests shop ids
 * against a fixed alphabet.
 */
#include "data/hosted/digest_key.h"

#include "core/support/json.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace carvelo {

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString digestKey(const QString& prefix, const QStringList& values) {
  Json array = Json::array();
  // Array borders count in the hash: ("ab", "c") and ("a", "bc") give different keys.
  for (const QString& value : values) array.push_back(toStd(value));
  return prefix + sha256Hex(fromStd(array.dump()));
}

QString originOf(const QUrl& address) {
  const int defaultPort = address.scheme() == QStringLiteral("https") ? 443 : 80;
  const int port = address.port(defaultPort);
  QString origin = address.scheme() + QStringLiteral("://") + address.host(QUrl::FullyEncoded);
  if (port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

bool isSafeShopId(const QString& shopId) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
  return pattern.match(shopId).hasMatch();
}

}  // namespace carvelo
