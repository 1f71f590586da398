#pragma once

#include "data/hosted/secure_store.h"

namespace carvelo {

// The operating system's secure store through qtkeychain (the Secret
// Service on Linux, the Credential Manager on Windows). The plaintext
// fallback stays off: with no keychain every operation fails. Operations
// start and complete on the calling thread, which must run an event loop.
class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("CARVELO"));

  QFuture<std::optional<QString>> read(const QString& key) override;
  QFuture<void> write(const QString& key, const QString& value) override;
  QFuture<void> remove(const QString& key) override;

 private:
  QString service_;
};

}  // namespace carvelo
