/*
 * Runs sign-in, restore, token refresh, password reset and sign-out as asynchronous chains.
 * enqueue ties each operation to the end of the one before it, and settled records the outcome for
 * observers. Requests pass through requestTo and exchange, which yield a JSON object or an
 * AuthException, and accept takes a good answer into the store first and then into memory. The
 * tokens stay on the UI thread, while the identity, the error, the count and the generation are
 * shared under the mutex. The generation can rise while a chain waits, so the chains compare it
 * again after waiting, before they touch the session.
 */
#include "data/hosted/firebase_session_controller.h"

#include "core/async/futures.h"
#include "core/support/strict_utf8.h"

#include <QPromise>

#include <memory>

namespace carvelo {

namespace {

// Marked noreturn so that a function with a result, such as runToken, can end in a call of it.
[[noreturn]] void fail(AuthFailure failure) { throw AuthException(failure); }

template <typename T>
QFuture<T> failed(AuthFailure failure) {
  return failedFuture<T>(std::make_exception_ptr(AuthException(failure)));
}

// The failure as the identity session reports it: an AuthException as it
// is, anything else `fallback`.
AuthException authFailureOf(std::exception_ptr failure, AuthFailure fallback) {
  // An exception_ptr cannot be inspected directly, so it is thrown again here to sort it by type.
  try {
    std::rethrow_exception(failure);
  } catch (const AuthException& error) {
    return error;
  } catch (...) {
    return AuthException(fallback);
  }
}

// Every failure of the store is `secureStorage`.
template <typename T>
QFuture<T> guardedStore(QFuture<T> operation) {
  return orElse(std::move(operation), [](std::exception_ptr failure) -> QFuture<T> {
    try {
      std::rethrow_exception(failure);
    } catch (const AuthException&) {
      throw;
    } catch (...) {
      fail(AuthFailure::secureStorage);
    }
  });
}

Json answerObject(const HttpResponse& response) {
  // Only 200 counts as an answer; a 204 is handled as a refusal too.
  if (response.status != 200) fail(authFailureOfRefusal(response.status, response.body));
  const std::optional<QString> text = decodeUtf8Strictly(response.body);
  if (!text) fail(AuthFailure::invalidResponse);
  try {
    Json answer = parseJson(toStd(*text));
    // Valid JSON is not enough: a body of [] parses, but fails as invalidResponse like broken
    // UTF-8 or broken JSON.
    if (!answer.is_object()) fail(AuthFailure::invalidResponse);
    return answer;
  } catch (const AuthException&) {
    throw;
  } catch (...) {
    fail(AuthFailure::invalidResponse);
  }
}

}  // namespace

// The queue's tail starts as a finished future, so the first operation has nothing to wait for.
FirebaseSessionController::FirebaseSessionController(FirebaseAuthConfig config, HttpClient& http,
                                                     SecureTokenStore& store, InstantClock clock,
                                                     std::chrono::milliseconds requestTimeout)
    : config_(std::move(config)),
      http_(http),
      store_(store),
      clock_(std::move(clock)),
      requestTimeout_(requestTimeout),
      queueTail_(succeededFuture()) {}

FirebaseSessionController::~FirebaseSessionController() { dispose(); }

// ---- Observable state

std::optional<AuthIdentity> FirebaseSessionController::identity() const {
  std::lock_guard lock(mutex_);
  return identity_;
}

bool FirebaseSessionController::hasFreshIdentity() const {
  std::lock_guard lock(mutex_);
  // A token counts as fresh only with more than 60 seconds left: one that expires at 12:01:00 is
  // stale from 12:00:00 on. The clock is called under the lock, so it must not call back into this
  // object.
  return identity_ && identity_->expiresAt > clock_() + std::chrono::seconds(60);
}

bool FirebaseSessionController::busy() const {
  std::lock_guard lock(mutex_);
  return operations_ > 0;
}

std::optional<AuthException> FirebaseSessionController::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

quint64 FirebaseSessionController::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

// The flag is read under the lock but the signal goes out after it is released: a directly
// connected slot that calls identity() or busy() would otherwise lock the same non-recursive mutex
// and hang.
void FirebaseSessionController::notify() {
  bool disposed = false;
  {
    std::lock_guard lock(mutex_);
    disposed = disposed_;
  }
  if (!disposed) emit changed();
}

bool FirebaseSessionController::isCurrent(quint64 generation) const {
  std::lock_guard lock(mutex_);
  return !disposed_ && generation_ == generation;
}

void FirebaseSessionController::requireCurrent(quint64 generation) const {
  if (!isCurrent(generation)) fail(AuthFailure::cancelled);
}

// Clears memory only. The stored refresh token stays, so callers that mean to end the session for
// good delete it themselves, while dispose leaves it for a later start to restore from.
void FirebaseSessionController::clearSession() {
  idToken_.reset();
  refreshToken_.reset();
  std::lock_guard lock(mutex_);
  identity_.reset();
}

// ---- The queue

template <typename T>
QFuture<T> FirebaseSessionController::enqueue(std::function<QFuture<T>()> operation) {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return failed<T>(AuthFailure::cancelled);
    // Counted when queued, not when started, so busy() is already true while the operation waits
    // for its turn.
    ++operations_;
    lastError_.reset();
  }
  notify();
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // The new tail is this operation's own end; whatever is enqueued next waits for it, which gives
  // call order.
  QFuture<void> previous = std::exchange(queueTail_, done->future());
  auto result = std::make_shared<QPromise<T>>();
  result->start();
  QFuture<T> future = result->future();
  whenFinished(previous, [this, operation = std::move(operation), done, result](QFuture<void>) {
    {
      std::lock_guard lock(mutex_);
      // An earlier operation may have failed after this one was queued and set the error again, so
      // it is cleared a second time at the start.
      lastError_.reset();
    }
    QFuture<T> outcome;
    // Operations may throw before they return a future, as requireCurrent does. Unless that
    // becomes a failed future, done would never finish and the later operations would wait
    // forever.
    try {
      outcome = operation();
    } catch (...) {
      outcome = failedFuture<T>(std::current_exception());
    }
    whenFinished(settled(std::move(outcome)), [this, done, result](QFuture<T> finished) {
      // The caller's future is settled before done lets the next operation begin. By then settled
      // has lowered the count, so after the last operation busy() is already false when its result
      // arrives.
      detail::settleFrom(result, finished);
      done->finish();
    });
  });
  return future;
}

// Records the outcome of a queued operation: a failure becomes lastError
// (anything but an AuthException as `unavailable`), and the count drops.
template <typename T>
QFuture<T> FirebaseSessionController::settled(QFuture<T> outcome) {
  auto finishOperation = [this] {
    {
      std::lock_guard lock(mutex_);
      --operations_;
    }
    notify();
  };
  auto succeeded = andThen(std::move(outcome), [finishOperation](auto... value) {
    finishOperation();
    // For QFuture<void> the pack is empty and nothing is returned; otherwise the fold yields its
    // single value.
    if constexpr (sizeof...(value) == 1) return (value, ...);
  });
  return orElse(std::move(succeeded), [this, finishOperation](std::exception_ptr failure) -> QFuture<T> {
    const AuthException error = authFailureOf(failure, AuthFailure::unavailable);
    {
      std::lock_guard lock(mutex_);
      // The error is set before finishOperation notifies, so observers of that signal already see
      // it.
      lastError_ = error;
    }
    finishOperation();
    throw error;
  });
}

// ---- Operations

QFuture<void> FirebaseSessionController::signIn(const QString& email, const QString& password, bool rememberSession) {
  quint64 generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return failed<void>(AuthFailure::cancelled);
    // Raised at the call and not when the turn comes, so operations already queued or running are
    // outdated at once and this one need not wait for them to succeed.
    generation = ++generation_;
  }
  clearSession();
  return enqueue<void>([this, generation, email, password, rememberSession] {
    return runSignIn(generation, email, password, rememberSession);
  });
}

QFuture<void> FirebaseSessionController::restore() {
  const quint64 generation = this->generation();
  // Only a pending restore of the same generation is joined; one from before a sign-in or sign-out
  // is bound to end as cancelled.
  if (pendingRestore_ && pendingRestore_->first == generation && !pendingRestore_->second.isFinished()) {
    return pendingRestore_->second;
  }
  QFuture<void> pending = enqueue<void>([this, generation] { return runRestore(generation); });
  pendingRestore_.emplace(generation, pending);
  return pending;
}

QFuture<QString> FirebaseSessionController::idToken() {
  const quint64 generation = this->generation();
  // Callers that ask together share one refresh instead of each spending a request. After dispose
  // the generation no longer matches, so the call goes on to enqueue, which refuses it.
  if (pendingToken_ && pendingToken_->first == generation && !pendingToken_->second.isFinished()) {
    return pendingToken_->second;
  }
  QFuture<QString> pending = enqueue<QString>([this, generation] { return runToken(generation); });
  pendingToken_.emplace(generation, pending);
  return pending;
}

// Takes no generation, so a sign-in or sign-out made meanwhile does not cancel it.
QFuture<void> FirebaseSessionController::sendPasswordReset(const QString& email) {
  return enqueue<void>([this, email]() -> QFuture<void> {
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) fail(AuthFailure::invalidCredentials);
    HttpRequest request = requestTo(config_.passwordResetUri());
    request.setJsonBody(Json{{"requestType", "PASSWORD_RESET"}, {"email", toStd(trimmed)}});
    // Whether an account exists is never told.
    return orElse(andThen(exchange(std::move(request)), [](const Json&) {}), [](std::exception_ptr failure) {
      // Swallowing accountNotFound here, inside the queued operation, also keeps it out of
      // lastError.
      if (authFailureOf(failure, AuthFailure::unavailable).failure() != AuthFailure::accountNotFound) {
        std::rethrow_exception(failure);
      }
    });
  });
}

QFuture<void> FirebaseSessionController::signOut() {
  quint64 generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return failed<void>(AuthFailure::cancelled);
    generation = ++generation_;
  }
  clearSession();
  notify();
  return enqueue<void>([this, generation] {
    // If a newer sign-in or sign-out has taken over, this one stops: both of those delete the
    // stored token in their own turn.
    requireCurrent(generation);
    return deleteStoredToken();
  });
}

void FirebaseSessionController::dispose() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    // Raising the generation makes the queued operations that carry one fail as cancelled at their
    // next check.
    ++generation_;
  }
  clearSession();
}

QFuture<void> FirebaseSessionController::runSignIn(quint64 generation, const QString& email, const QString& password,
                                                   bool remember) {
  requireCurrent(generation);
  // When the deletion fails, the sign-in ends with secureStorage and no password is sent.
  return andThen(deleteStoredToken(), [this, generation, email, password, remember] {
    rememberSession_ = remember;
    requireCurrent(generation);
    const QString trimmed = email.trimmed();
    // The e-mail is trimmed but the password is not, since spaces may belong to it. Blank input
    // fails without a request, though the old stored token is gone by then.
    if (trimmed.isEmpty() || password.isEmpty()) fail(AuthFailure::invalidCredentials);
    HttpRequest request = requestTo(config_.signInUri());
    request.setJsonBody(Json{{"email", toStd(trimmed)}, {"password", toStd(password)}, {"returnSecureToken", true}});
    QFuture<Json> answer = orElse(exchange(std::move(request)), [this, generation](std::exception_ptr failure) {
      requireCurrent(generation);  // a newer generation's outcome counts, not this one's
      std::rethrow_exception(failure);
      // Never reached; it gives the lambda the return type Json, which would otherwise be deduced
      // as void.
      return Json();
    });
    return andThen(andThen(std::move(answer),
                           [this, generation](const Json& answer) {
                             requireCurrent(generation);
                             return accept(generation, answer, IdentityAnswerKind::signIn);
                           }),
                   [](const QString&) {});
  });
}

QFuture<void> FirebaseSessionController::runRestore(quint64 generation) {
  requireCurrent(generation);
  // A held identity is enough even when its token has expired, as idToken() refreshes that on
  // demand.
  if (identity()) return succeededFuture();
  auto refreshFrom = [this, generation](const std::optional<QString>& token) -> QFuture<void> {
    // Having no stored token is a success without an identity, not an error.
    if (!token) return succeededFuture();
    return andThen(refresh(generation), [](const QString&) {});
  };
  // Set without an identity when an earlier restore read the token but its refresh failed for a
  // temporary reason; the retry then skips the store.
  if (refreshToken_) return refreshFrom(refreshToken_);
  return andThen(readStoredToken(), [this, generation, refreshFrom](const std::optional<QString>& stored) {
    requireCurrent(generation);
    // Must come before refreshFrom, which only tests its argument: refresh sends the token held in
    // the member.
    refreshToken_ = stored;
    return refreshFrom(stored);
  });
}

// Never reads the store: after a start, restore must have run first, or this fails with signedOut.
QFuture<QString> FirebaseSessionController::runToken(quint64 generation) {
  requireCurrent(generation);
  if (hasFreshIdentity() && idToken_) return readyFuture(*idToken_);
  if (refreshToken_) return refresh(generation);
  fail(AuthFailure::signedOut);
}

QFuture<QString> FirebaseSessionController::refresh(quint64 generation) {
  HttpRequest request = requestTo(config_.refreshUri());
  request.setFormBody({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                       {QStringLiteral("refresh_token"), refreshToken_.value_or(QString())}});
  QFuture<QString> refreshed = andThen(exchange(std::move(request)), [this, generation](const Json& answer) {
    requireCurrent(generation);
    return accept(generation, answer, IdentityAnswerKind::refresh);
  });
  return orElse(std::move(refreshed), [this, generation](std::exception_ptr failure) -> QFuture<QString> {
    const AuthException error = authFailureOf(failure, AuthFailure::unavailable);
    // Checked before the switch, because a late failure of an old generation would otherwise clear
    // the newer session and delete its stored token.
    if (!isCurrent(generation)) fail(AuthFailure::cancelled);
    switch (error.failure()) {
      case AuthFailure::sessionExpired:
      case AuthFailure::invalidResponse:
      case AuthFailure::configuration:
        // The stored token can never work again: signed out, here and on disk.
        clearSession();
        // The caller gets the original error once the token is deleted; if the deletion fails,
        // secureStorage takes its place.
        return andThen(deleteStoredToken(), [error]() -> QString { throw error; });
      default:
        // Temporary: the tokens stay for a later retry.
        throw error;
    }
  });
}

QFuture<QString> FirebaseSessionController::accept(quint64 generation, const Json& answer, IdentityAnswerKind kind) {
  // On sign-in no identity is held, as signIn cleared it, so a uid is passed along only when a
  // live session is refreshed.
  const std::optional<AuthIdentity> held = identity();
  const IdentityAnswer accepted =
      acceptIdentityAnswer(answer, kind, config_, clock_(), held ? std::optional<QString>(held->uid) : std::nullopt);
  requireCurrent(generation);
  // Written before memory changes, so a failed write leaves the held tokens and identity as they
  // were. A session that is not remembered skips the store.
  QFuture<void> kept = rememberSession_ ? writeStoredToken(accepted.refreshToken) : succeededFuture();
  return andThen(std::move(kept), [this, generation, accepted] {
    // A sign-out can arrive during the write. This check then keeps the tokens out of memory, and
    // the sign-out's own queued deletion removes what was written.
    requireCurrent(generation);
    idToken_ = accepted.idToken;
    refreshToken_ = accepted.refreshToken;
    {
      std::lock_guard lock(mutex_);
      identity_ = accepted.identity;
    }
    return accepted.idToken;
  });
}

HttpRequest FirebaseSessionController::requestTo(const QUrl& url) const {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.setHeader("Accept", "application/json");
  // The body carries a password or refresh token, which is meant for the configured host alone.
  request.followRedirects = false;
  request.totalTimeout = requestTimeout_;
  request.maxBodyBytes = kLargestAnswer;
  return request;
}

QFuture<Json> FirebaseSessionController::exchange(HttpRequest request) {
  QFuture<Json> answer = andThen(http_.send(std::move(request)), &answerObject);
  return orElse(std::move(answer), [](std::exception_ptr failure) -> QFuture<Json> {
    try {
      std::rethrow_exception(failure);
    } catch (const AuthException&) {
      throw;
    } catch (const HttpCertificateException& refusal) {
      // Still "no connection" to the user, but the log says why.
      throw AuthException(AuthFailure::network, refusal.message());
    } catch (const HttpFailure& error) {
      // The choice matters to refresh: invalidResponse ends the session there, while network keeps
      // the tokens for a retry.
      fail(error.kind() == HttpFailureKind::bodyTooLarge ? AuthFailure::invalidResponse : AuthFailure::network);
    } catch (...) {
      fail(AuthFailure::unavailable);
    }
  });
}

QFuture<std::optional<QString>> FirebaseSessionController::readStoredToken() {
  // The store can fail in two ways: guardedStore maps a failed future, and this catch maps a throw
  // from the call itself. Writing and deleting do the same.
  try {
    return guardedStore(store_.read());
  } catch (...) {
    return failed<std::optional<QString>>(AuthFailure::secureStorage);
  }
}

QFuture<void> FirebaseSessionController::writeStoredToken(const QString& token) {
  try {
    return guardedStore(store_.write(token));
  } catch (...) {
    return failed<void>(AuthFailure::secureStorage);
  }
}

QFuture<void> FirebaseSessionController::deleteStoredToken() {
  try {
    return guardedStore(store_.remove());
  } catch (...) {
    return failed<void>(AuthFailure::secureStorage);
  }
}

}  // namespace carvelo
