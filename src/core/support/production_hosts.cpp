/*
 * Matches a URL's whole host against a short fixed list, ignoring case.
 */
#include "core/support/production_hosts.h"

#include <QStringList>

namespace carvelo {

bool hasRefusedProductionHost(const QUrl& address) {
  // QUrl::host() returns IPv6 addresses without their brackets, hence the bare "::1".
  static const QStringList refused = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("10.0.2.2"), QStringLiteral("::1")};
  return refused.contains(address.host(), Qt::CaseInsensitive);
}

}  // namespace carvelo
