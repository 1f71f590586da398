#pragma once

#include <QString>
#include <QUrl>

namespace carvelo {

// The address's scheme, host and port (the port only when it is not the
// scheme's default).
QString originOf(const QUrl& address);

// A shop id that may enter a key, a path or an address.
bool isSafeShopId(const QString& shopId);

}  // namespace carvelo
