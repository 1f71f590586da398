/*
 * Wraps a store's operations in callbacks that hold it by reference, turning an empty optional
 * into a removal.
 */
#include "data/hosted/secure_store.h"

namespace carvelo {

SecureRead secureReadOf(SecureStore& store) {
  return [&store](const QString& key) { return store.read(key); };
}

SecureWrite secureWriteOf(SecureStore& store) {
  return [&store](const QString& key, const std::optional<QString>& value) {
    return value ? store.write(key, *value) : store.remove(key);
  };
}

}  // namespace carvelo
