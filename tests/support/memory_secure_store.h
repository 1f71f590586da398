#pragma once

#include "data/hosted/secure_store.h"

#include <QHash>

#include <mutex>

namespace carvelo {

// The secure store of tests: entries in memory, completed at once. Like the
// Windows credential store it refuses a value whose UTF-16 form exceeds
// 2,560 bytes, so code that must seal its large values fails here too.
class MemorySecureStore : public SecureStore {
 public:
  static constexpr qsizetype kMaxValueBytes = 2560;

  // What the next operations do wrong, for the failure paths.
  struct Faults {
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    bool ignoreWrites = false;   // a write reports success and stores nothing
    bool ignoreRemoves = false;  // a remove reports success and keeps the entry
  };

  QFuture<std::optional<QString>> read(const QString& key) override;
  QFuture<void> write(const QString& key, const QString& value) override;
  QFuture<void> remove(const QString& key) override;

  void setFaults(const Faults& faults);
  // The entries as they are, without going through the faults.
  QHash<QString, QString> entries() const;
  void put(const QString& key, const QString& value);
  int writeCount() const;

 private:
  mutable std::mutex mutex_;
  QHash<QString, QString> entries_;
  Faults faults_;
  int writes_ = 0;
};

}  // namespace carvelo
