#pragma once

#include "data/auth/auth_failure.h"
#include "data/auth/auth_identity.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace carvelo {

// The signed-in identity as a screen that keeps its own sees it: sign-in,
// restoring the stored session, a password-reset mail and sign-out, the
// signed-in account and the last failure. Called on the UI thread;
// `changed` follows every change.
class IdentitySession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~IdentitySession() override = default;

  // Leaves any signed-in state at once, then signs in; the session is kept
  // for the next start only when remembered.
  virtual QFuture<void> signIn(const QString& email, const QString& password, bool rememberSession = true) = 0;
  // Signs in again from the stored session, if there is one.
  virtual QFuture<void> restore() = 0;
  // Succeeds also for an address without an account.
  virtual QFuture<void> sendPasswordReset(const QString& email) = 0;
  virtual QFuture<void> signOut() = 0;

  virtual std::optional<AuthIdentity> identity() const = 0;
  virtual bool hasFreshIdentity() const = 0;
  virtual bool busy() const = 0;
  virtual std::optional<AuthException> lastError() const = 0;

 signals:
  // Any observable state may have changed.
  void changed();
};

}  // namespace carvelo
