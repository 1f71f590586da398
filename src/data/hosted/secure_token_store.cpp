/*
 * Keeps one token under a key fixed at construction, and chains a read after each change to
 * confirm it. The chains capture `this`, so the object must live until they finish.
 */
#include "data/hosted/secure_token_store.h"

#include "core/async/futures.h"

namespace carvelo {

// The suffix gives staging an entry of its own, so neither environment overwrites the other's
// token.
OsSecureTokenStore::OsSecureTokenStore(const FirebaseAuthConfig& config, SecureStore& store, bool hostedStaging)
    : store_(store), key_(config.storageKey() + (hostedStaging ? QStringLiteral(".hosted-staging") : QString())) {}

QFuture<std::optional<QString>> OsSecureTokenStore::read() { return store_.read(key_); }

QFuture<void> OsSecureTokenStore::write(const QString& token) {
  return andThen(andThen(store_.write(key_, token), [this] { return store_.read(key_); }),
                 [token](const std::optional<QString>& stored) {
                   // A missing entry also differs from the token and fails here.
                   if (stored != token) throw StateError(QStringLiteral("Secure storage verification failed."));
                 });
}

QFuture<void> OsSecureTokenStore::remove() {
  return andThen(andThen(store_.remove(key_), [this] { return store_.read(key_); }),
                 [](const std::optional<QString>& stored) {
                   if (stored) throw StateError(QStringLiteral("Secure storage deletion failed."));
                 });
}

}  // namespace carvelo
