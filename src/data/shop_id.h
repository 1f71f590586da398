#pragma once

#include <QString>

namespace carvelo {

// A shop id that may enter a key, a path or an address: the one shop-id
// rule of folders, keys and the service's addresses.
bool isSafeShopId(const QString& shopId);

}  // namespace carvelo
