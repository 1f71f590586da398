#pragma once

#include "data/auth/authenticated_authorization_evidence.h"
#include "data/auth/offline_grant_source.h"
#include "data/auth/trusted_time.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace carvelo {

// The proof that one write command is allowed on this device, obtained from
// a verified offline grant.
class VerifiedCommandAuthorization {
 public:
  virtual ~VerifiedCommandAuthorization() = default;

  // The command type the authorization was obtained for.
  virtual QString commandType() const = 0;
  // The grant's role by name: owner, manager, cashier, inventoryOperator or
  // viewer.
  virtual QString grantRole() const = 0;
  // When the grant behind it expires, in seconds since the Unix epoch.
  virtual std::int64_t grantExpiry() const = 0;

  // Returns when the authorization still covers this command here and now;
  // otherwise throws OfflineGrantException ("expired", "clockRollback",
  // "bindingMismatch"). Writes nothing.
  virtual void check(const QString& commandType, const QString& actorId, const QString& deviceId,
                     const QString& shopId) const = 0;
};

using CommandAuthorizationPtr = std::shared_ptr<const VerifiedCommandAuthorization>;

// The signed-in workspace's source of command authorizations. Its creator
// keeps it; repositories only share it and call it from background workers.
// Every change of what it may authorize (new evidence, a renewed or
// discarded grant, closing) starts a new generation, and authorizations of
// an older one no longer pass their check.
class AuthorizedWorkspace {
 public:
  virtual ~AuthorizedWorkspace() = default;

  // An authorization for one write command from the cached offline grant.
  // Fails with OfflineGrantException; on any denial other than
  // "actionDenied" it has already discarded the cached grant itself.
  virtual QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString& actorId,
                                                     const QString& deviceId, const QString& shopId) = 0;

  // Moves to a new authorization generation and forgets the cached grant;
  // completes once the grant store is updated.
  virtual QFuture<void> discardCachedGrant() = 0;

  // Fetches, verifies and caches a new grant that includes `action` for
  // the device. Called on the UI thread, where `source` answers.
  virtual QFuture<void> renew(const QString& action, const QString& deviceId, OfflineGrantSource& source) = 0;

  // Stores evidence the service gave online and lets the trusted clock
  // learn from it.
  virtual QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) = 0;

  // Final: nothing is authorized any more and the cached grant is removed.
  virtual QFuture<void> close() = 0;

  // The trusted time now; OfflineGrantException "clockRollback" when a
  // clock ran backwards. From any thread.
  virtual TrustedTime validationTime() = 0;
};

}  // namespace carvelo
