/*
 * Adds, disables and looks up identity users, each call in its own pg::runTransaction. The methods
 * share readUser, so the checks of addUser and disableUser run in the same transaction as the
 * write that depends on them.
 */
#include "service/store/user_store.h"

#include "service/store/pg_transaction.h"

namespace carvelo::service {
namespace {

// where is pasted into the SQL, so it must be fixed text holding $1; the caller's key travels as
// that parameter.
std::optional<AppUser> readUser(pg::Connection& c, const char* where, const std::string& key) {
  const pg::Result result =
      c.exec(std::string("SELECT uid, email, password_hash, disabled FROM app_user WHERE ") + where, {key});
  if (result.empty()) return std::nullopt;
  return AppUser{result.text(0, "uid"), result.text(0, "email"), result.text(0, "password_hash"),
                 result.boolean(0, "disabled")};
}

}  // namespace

StoreOutcome UserStore::addUser(const std::string& uid, const std::string& email, const std::string& passwordHash) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // The uid is checked first: when the uid and the e-mail address are both taken, the answer is
    // alreadyExists, not conflict.
    if (readUser(c, "uid = $1", uid)) return StoreOutcome::alreadyExists;
    if (readUser(c, "lower(email) = lower($1)", email)) return StoreOutcome::conflict;
    c.exec("INSERT INTO app_user (uid, email, password_hash) VALUES ($1, $2, $3)", {uid, email, passwordHash});
    return StoreOutcome::done;
  });
}

StoreOutcome UserStore::disableUser(const std::string& uid) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    const std::optional<AppUser> user = readUser(c, "uid = $1", uid);
    if (!user) return StoreOutcome::notFound;
    if (user->disabled) return StoreOutcome::unchanged;
    c.exec("UPDATE app_user SET disabled = true WHERE uid = $1", {uid});
    return StoreOutcome::done;
  });
}

// A disabled user is returned too, so the caller has to look at disabled.
std::optional<AppUser> UserStore::user(const std::string& uid) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) { return readUser(c, "uid = $1", uid); });
}

std::optional<AppUser> UserStore::userByEmail(const std::string& email) {
  return pg::runTransaction(connection_,
                            [&](pg::Connection& c) { return readUser(c, "lower(email) = lower($1)", email); });
}

}  // namespace carvelo::service
