#pragma once

#include <QString>

namespace carvelo {

// A shop or device id that may enter a hosted service address: 1 to 80
// ASCII letters, digits, "_" or "-".
bool isSyncIdentifier(const QString& text);

}  // namespace carvelo
