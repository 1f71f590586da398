/*
 * Keeps user accounts and refresh tokens in two PostgreSQL tables. A method takes a Lease first,
 * which supplies a connection for the whole call, then runs its SQL and converts the first row or
 * the affected row count into its answer. With a shared connection the mutex is held until the
 * call ends; with a connection string it guards only the idle_ list, so calls can run side by side
 * on connections of their own. Rotating a token takes several statements and therefore goes
 * through pg::runTransaction.
 */
#include "service/store/pg_identity_store.h"

#include "service/store/pg_transaction.h"

#include <exception>

namespace carvelo::service {
namespace {

// Ends in WHERE so that each lookup appends its own condition; userFrom reads these columns by
// name.
constexpr const char* kUserColumns = "SELECT uid, email, password_hash, disabled FROM app_user WHERE ";

std::optional<IdentityUser> userFrom(const pg::Result& result) {
  if (result.empty()) return std::nullopt;
  return IdentityUser{result.text(0, "uid"), result.text(0, "email"), result.text(0, "password_hash"),
                      result.boolean(0, "disabled")};
}

// A hash already stored has its whole row overwritten, spent included, so the same insert twice
// leaves one row. It opens no transaction of its own, which lets replaceRefreshToken call it
// inside one.
void insertToken(pg::Connection& c, const RefreshTokenRecord& token) {
  c.exec(
      "INSERT INTO refresh_token (hash, uid, expires_at, family, spent) VALUES ($1, $2, to_timestamp($3), $4, $5)"
      " ON CONFLICT (hash) DO UPDATE SET uid = excluded.uid, expires_at = excluded.expires_at,"
      " family = excluded.family, spent = excluded.spent",
      {token.hash, token.uid, token.expiresAt, token.family, token.spent});
}

}  // namespace

// One connection for the length of a call: the shared one under the lock,
// or one of the pool, which goes back when the call ends. A connection
// that failed is dropped rather than handed to the next caller, and so is an
// idle one the server ended meanwhile (it went away and came back, say).
class PgIdentityStore::Lease {
 public:
  // The count of exceptions in flight is kept so that the destructor can tell one thrown during
  // this call from one that was already unwinding when the lease was made.
  explicit Lease(PgIdentityStore& store) : store_(store), exceptionsBefore_(std::uncaught_exceptions()) {
    if (store_.shared_ != nullptr) {
      sharedLock_ = std::unique_lock(store_.mutex_);
      return;
    }
    {
      const std::lock_guard lock(store_.mutex_);
      // Takes from the back, the connection returned last. An entry that fails the check is popped
      // while owned_ stays empty, which closes it, and the loop tries the next one.
      while (!owned_ && !store_.idle_.empty()) {
        if (store_.idle_.back()->idleAndOpen()) owned_ = std::move(store_.idle_.back());
        store_.idle_.pop_back();
      }
    }
    // Connecting happens after the lock is released, so a slow server does not block callers that
    // only need the idle list.
    if (!owned_) owned_ = std::make_unique<pg::Connection>(store_.connectionString_);
  }
  ~Lease() {
    // A shared connection is never put in the pool. An error that runTransaction caught and
    // retried is no longer in flight here, so a connection whose retry succeeded is still kept.
    if (!owned_ || std::uncaught_exceptions() > exceptionsBefore_) return;
    const std::lock_guard lock(store_.mutex_);
    store_.idle_.push_back(std::move(owned_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  pg::Connection& connection() { return owned_ ? *owned_ : *store_.shared_; }

 private:
  PgIdentityStore& store_;
  const int exceptionsBefore_;
  std::unique_lock<std::mutex> sharedLock_;
  std::unique_ptr<pg::Connection> owned_;
};

PgIdentityStore::PgIdentityStore(std::string connectionString) : connectionString_(std::move(connectionString)) {}

PgIdentityStore::PgIdentityStore(pg::Connection& connection) : shared_(&connection) {}

PgIdentityStore::~PgIdentityStore() = default;

bool PgIdentityStore::insertUser(const IdentityUser& user) {
  Lease lease(*this);
  // A conflict with any unique constraint inserts nothing and raises no error, so a duplicate
  // gives 0 affected rows and the answer false.
  return lease.connection()
             .exec(
                 "INSERT INTO app_user (uid, email, password_hash, disabled) VALUES ($1, $2, $3, $4)"
                 " ON CONFLICT DO NOTHING",
                 {user.uid, user.email, user.passwordHash, user.disabled})
             .affectedRows() == 1;
}

std::optional<IdentityUser> PgIdentityStore::userByEmail(std::string_view email) {
  Lease lease(*this);
  return userFrom(lease.connection().exec(std::string(kUserColumns) + "lower(email) = lower($1)", {email}));
}

std::optional<IdentityUser> PgIdentityStore::userByUid(std::string_view uid) {
  Lease lease(*this);
  return userFrom(lease.connection().exec(std::string(kUserColumns) + "uid = $1", {uid}));
}

bool PgIdentityStore::setUserDisabled(std::string_view uid, bool disabled) {
  Lease lease(*this);
  // PostgreSQL counts matched rows, not changed ones: setting the value a user already has still
  // returns true, and only an unknown uid returns false.
  return lease.connection().exec("UPDATE app_user SET disabled = $2 WHERE uid = $1", {uid, disabled}).affectedRows() ==
         1;
}

void PgIdentityStore::insertRefreshToken(const RefreshTokenRecord& token) {
  Lease lease(*this);
  insertToken(lease.connection(), token);
}

std::optional<RefreshTokenRecord> PgIdentityStore::refreshToken(std::string_view hash) {
  Lease lease(*this);
  // The casts suit Result::integer, which accepts whole numbers only: the timestamp comes back as
  // epoch seconds and the boolean as 0 or 1.
  const pg::Result result = lease.connection().exec(
      "SELECT hash, uid, extract(epoch FROM expires_at)::bigint AS expires_at, family, spent::int AS spent"
      " FROM refresh_token WHERE hash = $1",
      {hash});
  if (result.empty()) return std::nullopt;
  return RefreshTokenRecord{result.text(0, "hash"), result.text(0, "uid"), result.integer(0, "expires_at"),
                            result.text(0, "family"), result.integer(0, "spent") != 0};
}

bool PgIdentityStore::replaceRefreshToken(std::string_view oldHash, const RefreshTokenRecord& replacement,
                                          std::int64_t now) {
  Lease lease(*this);
  // Serializable: of two transactions spending the same row, the second
  // runs again after the first committed and then finds it spent.
  return pg::runTransaction(lease.connection(), [&](pg::Connection& c) {
    // The condition and the change are one statement, so a token can be spent only once. No row
    // means the hash is unknown or already spent, and the replacement is then not stored.
    if (c.exec("UPDATE refresh_token SET spent = true WHERE hash = $1 AND NOT spent", {oldHash}).affectedRows() == 0) {
      return false;
    }
    // Clears the family's spent tokens once they expire, those expiring exactly at now included.
    // Spent ones that have not expired stay, so refreshToken still returns them marked as spent.
    c.exec("DELETE FROM refresh_token WHERE family = $1 AND spent AND expires_at <= to_timestamp($2)",
           {replacement.family, now});
    insertToken(c, replacement);
    return true;
  });
}

void PgIdentityStore::revokeRefreshTokenFamily(std::string_view family) {
  Lease lease(*this);
  lease.connection().exec("DELETE FROM refresh_token WHERE family = $1", {family});
}

void PgIdentityStore::deleteRefreshToken(std::string_view hash) {
  Lease lease(*this);
  lease.connection().exec("DELETE FROM refresh_token WHERE hash = $1", {hash});
}

}  // namespace carvelo::service
