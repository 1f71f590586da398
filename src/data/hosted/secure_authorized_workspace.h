#pragma once

#include "data/auth/authorized_workspace.h"
#include "data/hosted/authorization_state.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/offline_grant_verifier.h"
#include "data/hosted/secure_store.h"
#include "data/hosted/verified_offline_grant.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace carvelo {

class OperationQueue;

// The authorized workspace of one user's replica of one business: it caches
// the current grant in the grant store, keeps the trusted clock, and turns
// the grant into command authorizations. Thread-safe: the repository's
// workers call authorize and check while the session renews, records
// evidence and discards on the UI thread. Every grant-store step runs, in
// call order, on a thread of its own.
class SecureAuthorizedWorkspace final : public AuthorizedWorkspace {
 public:
  // Where the grant store's one entry lives: read and write of the secure
  // store, and a QObject on the store's thread (none: any thread will do).
  struct SecureEntry {
    SecureRead read;
    SecureWrite write;
    QPointer<QObject> storeThread;
  };

  // The workspace over the secure-store entry `storageKey` ("carvelo.cloud."
  // + replica hash + ".offline.v1"). In hosted production
  // (`usesAuthenticatedGrantTime`) a renewal also fetches evidence and
  // installs a trusted clock anchored on the service's time.
  static std::shared_ptr<SecureAuthorizedWorkspace> secure(const std::map<QString, QByteArray>& pinnedKeys,
                                                           const OfflineGrantPolicy& policy, const QString& shopId,
                                                           const QString& storageKey, const QString& userId,
                                                           bool usesAuthenticatedGrantTime, SecureEntry entry,
                                                           AuthorizationClocks clocks = AuthorizationClocks::system());

  // `storeThread`: where the grant store's secure-store operations start.
  SecureAuthorizedWorkspace(std::shared_ptr<OfflineGrantVerifier> verifier, const QString& userId,
                            const QString& shopId, bool usesAuthenticatedGrantTime, AuthorizationClocks clocks,
                            QPointer<QObject> storeThread = {});
  // Waits for the grant-store steps still queued, except on the store's
  // thread, which they may need: there they finish on a thread of their own.
  ~SecureAuthorizedWorkspace() override;

  QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString& actorId,
                                             const QString& deviceId, const QString& shopId) override;
  QFuture<void> discardCachedGrant() override;
  // `source` must stay alive until the renewal completes. In hosted
  // production a time-out, a connection failure, a 5xx answer or an
  // identity service out of reach keep the cached grant and clock, so work
  // goes on offline; every other failure discards them first.
  QFuture<void> renew(const QString& action, const QString& deviceId, OfflineGrantSource& source) override;
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) override;
  QFuture<void> close() override;
  TrustedTime validationTime() override;

  const QString& userId() const;
  const QString& shopId() const;
  const OfflineGrantPolicy& policy() const;

 private:
  std::shared_ptr<AuthorizationState> state_;
  std::shared_ptr<OperationQueue> queue_;
  QPointer<QObject> storeThread_;
};

}  // namespace carvelo
