#pragma once

#include <QString>
#include <QUrl>

namespace carvelo {

// The address's scheme, host and port (the port only when it is not the
// scheme's default).
QString originOf(const QUrl& address);

}  // namespace carvelo
