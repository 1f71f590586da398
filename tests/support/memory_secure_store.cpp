/*
 * Serves reads, writes and removes from a hash under one mutex, and returns futures that are
 * already complete. Configured faults are checked first, and a failure travels inside the future
 * as a SecureStoreError instead of being thrown at the call. Tests set up and inspect the entries
 * through put and entries, which bypass the faults.
 */
#include "support/memory_secure_store.h"

#include "core/async/futures.h"

namespace carvelo {

namespace {

template <typename T>
QFuture<T> storeFailure(const QString& what) {
  return failedFuture<T>(std::make_exception_ptr(SecureStoreError(what)));
}

}  // namespace

QFuture<std::optional<QString>> MemorySecureStore::read(const QString& key) {
  std::lock_guard lock(mutex_);
  if (faults_.failReads)
    return storeFailure<std::optional<QString>>(QStringLiteral("The secure store cannot be read."));
  const auto found = entries_.constFind(key);
  return readyFuture(found == entries_.cend() ? std::nullopt : std::optional<QString>(*found));
}

QFuture<void> MemorySecureStore::write(const QString& key, const QString& value) {
  std::lock_guard lock(mutex_);
  if (faults_.failWrites) return storeFailure<void>(QStringLiteral("The secure store cannot be written."));
  // QString counts UTF-16 units of two bytes each: 1,280 units make 2,560 bytes and pass, 1,281
  // make 2,562 and are refused.
  if (value.size() * qsizetype(sizeof(char16_t)) > kMaxValueBytes) {
    return storeFailure<void>(QStringLiteral("The value is too large for the secure store."));
  }
  // Counts each write reported as successful, including one that ignoreWrites then drops; refused
  // writes are not counted.
  ++writes_;
  if (!faults_.ignoreWrites) entries_.insert(key, value);
  return succeededFuture();
}

QFuture<void> MemorySecureStore::remove(const QString& key) {
  std::lock_guard lock(mutex_);
  if (faults_.failRemoves) return storeFailure<void>(QStringLiteral("The secure store entry cannot be deleted."));
  if (!faults_.ignoreRemoves) entries_.remove(key);
  return succeededFuture();
}

void MemorySecureStore::setFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

QHash<QString, QString> MemorySecureStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Applies neither the size limit nor the write count.
void MemorySecureStore::put(const QString& key, const QString& value) {
  std::lock_guard lock(mutex_);
  entries_.insert(key, value);
}

int MemorySecureStore::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace carvelo
