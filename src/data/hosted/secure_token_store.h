#pragma once

#include "data/hosted/firebase_auth_config.h"
#include "data/hosted/secure_store.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace carvelo {

// Where the identity session keeps the refresh token of a remembered user.
class SecureTokenStore {
 public:
  virtual ~SecureTokenStore() = default;

  virtual QFuture<std::optional<QString>> read() = 0;
  virtual QFuture<void> write(const QString& token) = 0;
  virtual QFuture<void> remove() = 0;
};

// The refresh token in the system's secure store under the project's
// storage key. Writes and deletes are read back: a StateError "Secure
// storage verification failed." or "Secure storage deletion failed." when
// the store did not do what it reported.
class OsSecureTokenStore : public SecureTokenStore {
 public:
  // The store must outlive this object.
  OsSecureTokenStore(const FirebaseAuthConfig& config, SecureStore& store, bool hostedStaging = false);

  const QString& key() const { return key_; }

  QFuture<std::optional<QString>> read() override;
  QFuture<void> write(const QString& token) override;
  QFuture<void> remove() override;

 private:
  SecureStore& store_;
  QString key_;
};

}  // namespace carvelo
