#pragma once

#include "data/auth/auth_failure.h"
#include "data/auth/identity_session.h"
#include "data/hosted/firebase_auth_config.h"
#include "data/hosted/http_client.h"
#include "data/hosted/identity_answer.h"
#include "data/hosted/identity_token_provider.h"
#include "data/hosted/secure_token_store.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace carvelo {

// The signed-in identity of the hosted mode: signs in with e-mail and
// password, keeps the refresh token of a remembered user in the secure
// store, restores from it, hands out current identity tokens and signs out.
//
// Every operation runs through one queue, one after another in call order;
// a failure never blocks the queue. Sign-in, sign-out and dispose raise the
// generation, and an operation of an older generation fails with
// `cancelled` at its next step without changing anything. Operations are
// called on the UI thread, where the client's and the store's futures
// complete; the observable state may be read from any thread. Dispose it,
// then close the client, before destroying it: a request still running
// would otherwise finish into a destroyed controller.
class FirebaseSessionController : public IdentitySession, public IdentityTokenProvider {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{20000};
  static constexpr qint64 kLargestAnswer = 65536;

  // The client and the store belong to the caller and outlive this object.
  FirebaseSessionController(FirebaseAuthConfig config, HttpClient& http, SecureTokenStore& store,
                            InstantClock clock = &std::chrono::system_clock::now,
                            std::chrono::milliseconds requestTimeout = kRequestTimeout);
  ~FirebaseSessionController() override;

  // Leaves any signed-in state at once, then signs in; the stored refresh
  // token is deleted first and the new one kept only when remembered.
  QFuture<void> signIn(const QString& email, const QString& password, bool rememberSession = true) override;
  // Signs in again from the stored refresh token, if there is one. A call
  // while one is pending joins it.
  QFuture<void> restore() override;
  // The current identity token, refreshed within a minute of its expiry. A
  // call while one is pending joins it; after dispose it fails at once.
  QFuture<QString> idToken() override;
  // Succeeds also for an address without an account.
  QFuture<void> sendPasswordReset(const QString& email) override;
  // Forgets the identity at once; the future fails with `secureStorage`
  // when the stored refresh token could not be deleted.
  QFuture<void> signOut() override;
  // Final: no more notifications, every new operation is `cancelled`.
  void dispose();

  std::optional<AuthIdentity> identity() const override;
  bool hasFreshIdentity() const override;
  // Whether the last sign-in keeps its refresh token; UI thread only.
  bool rememberSession() const { return rememberSession_; }
  bool busy() const override;
  std::optional<AuthException> lastError() const override;
  quint64 generation() const;

 private:
  template <typename T>
  QFuture<T> enqueue(std::function<QFuture<T>()> operation);
  template <typename T>
  QFuture<T> settled(QFuture<T> outcome);
  void notify();

  bool isCurrent(quint64 generation) const;
  void requireCurrent(quint64 generation) const;
  void clearSession();

  QFuture<void> runSignIn(quint64 generation, const QString& email, const QString& password, bool remember);
  QFuture<void> runRestore(quint64 generation);
  QFuture<QString> runToken(quint64 generation);
  QFuture<QString> refresh(quint64 generation);
  QFuture<QString> accept(quint64 generation, const Json& answer, IdentityAnswerKind kind);
  // One exchange with the identity service: the JSON object of a 200, or
  // the AuthException that the status, body or transport stands for.
  QFuture<Json> exchange(HttpRequest request);
  HttpRequest requestTo(const QUrl& url) const;

  // The store's operations, each failure of which is `secureStorage`.
  QFuture<std::optional<QString>> readStoredToken();
  QFuture<void> writeStoredToken(const QString& token);
  QFuture<void> deleteStoredToken();

  const FirebaseAuthConfig config_;
  HttpClient& http_;
  SecureTokenStore& store_;
  const InstantClock clock_;
  const std::chrono::milliseconds requestTimeout_;

  // UI thread only.
  QFuture<void> queueTail_;
  std::optional<std::pair<quint64, QFuture<QString>>> pendingToken_;
  std::optional<std::pair<quint64, QFuture<void>>> pendingRestore_;
  std::optional<QString> idToken_;
  std::optional<QString> refreshToken_;
  bool rememberSession_ = true;

  // Read from any thread.
  mutable std::mutex mutex_;
  std::optional<AuthIdentity> identity_;
  std::optional<AuthException> lastError_;
  int operations_ = 0;
  quint64 generation_ = 0;
  bool disposed_ = false;
};

}  // namespace carvelo
