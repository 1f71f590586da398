#pragma once

#include "core/support/errors.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

// Any failure of the operating system's secure store or of what stands in
// for it: the caller cannot tell what the entry holds.
class SecureStoreError : public StateError {
  using StateError::StateError;
};

// A key/value store of secrets (text values). Operations complete on the
// thread that started them or on the UI thread; callers that need an order
// between writes of one key wait for each before the next.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // The entry's value, or nothing when there is none.
  virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
  virtual QFuture<void> write(const QString& key, const QString& value) = 0;
  // Succeeds also when there was no entry.
  virtual QFuture<void> remove(const QString& key) = 0;
};

// The two store operations the directory, the consent store and the
// session's callbacks are given: writing nothing deletes the entry.
using SecureRead = std::function<QFuture<std::optional<QString>>(const QString& key)>;
using SecureWrite = std::function<QFuture<void>(const QString& key, const std::optional<QString>& value)>;

// Those operations over a store the caller keeps alive.
SecureRead secureReadOf(SecureStore& store);
SecureWrite secureWriteOf(SecureStore& store);

}  // namespace carvelo
