/*
 * Keeps a key set behind one mutex, so a lookup sees it wholly before or wholly after a
 * replacement.
 */
#include "service/identity/signing_key_source.h"

namespace carvelo::service {

void KeySetSource::replace(KeySet keys) {
  const std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
}

SharedKey KeySetSource::find(std::string_view kid) {
  const std::lock_guard lock(mutex_);
  return keys_.find(kid);
}

}  // namespace carvelo::service
