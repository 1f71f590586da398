#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace carvelo {

// A secure-store key that holds no raw identifier: `prefix` followed by the
// lowercase hex SHA-256 of the values as a compact UTF-8 JSON array of
// texts ("/" not escaped).
QString digestKey(const QString& prefix, const QStringList& values);

// The lowercase hex SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString& text);

// The address's scheme, host and port (the port only when it is not the
// scheme's default).
QString originOf(const QUrl& address);

// A shop id that may enter a key, a path or an address.
bool isSafeShopId(const QString& shopId);

}  // namespace carvelo
