#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// One account of the built-in identity (a row of app_user).
struct IdentityUser {
  std::string uid;
  std::string email;  // lower-case, as signed in with
  std::string passwordHash;
  bool disabled = false;
};

// One refresh token (a row of refresh_token): only its SHA-256 is kept.
struct RefreshTokenRecord {
  std::string hash;  // lowercase hex
  std::string uid;
  std::int64_t expiresAt = 0;  // seconds since the Unix epoch
  // The sign-in it descends from (the hash of that sign-in's token): every
  // token a refresh hands out keeps the family of the one it replaces.
  std::string family;
  // Replaced by a refresh: kept until it expires, so that a token presented
  // again after its rotation is known for what it is.
  bool spent = false;
};

// What the built-in identity keeps. Every call stands alone (one statement
// or one transaction), and implementations are safe to call from several
// threads.
class IdentityStore {
 public:
  virtual ~IdentityStore() = default;

  // False when the uid or the e-mail address is taken.
  virtual bool insertUser(const IdentityUser& user) = 0;
  virtual std::optional<IdentityUser> userByEmail(std::string_view email) = 0;
  virtual std::optional<IdentityUser> userByUid(std::string_view uid) = 0;
  // False when there is no such user.
  virtual bool setUserDisabled(std::string_view uid, bool disabled) = 0;

  virtual void insertRefreshToken(const RefreshTokenRecord& token) = 0;
  virtual std::optional<RefreshTokenRecord> refreshToken(std::string_view hash) = 0;
  // Marks the token under `oldHash` spent and stores `replacement`,
  // together, forgetting the family's spent tokens expired at `now`; false
  // (and nothing stored) when the old token was already spent or gone, so of
  // two refreshes racing with one token only one wins.
  virtual bool replaceRefreshToken(std::string_view oldHash, const RefreshTokenRecord& replacement,
                                   std::int64_t now) = 0;
  virtual void deleteRefreshToken(std::string_view hash) = 0;
  // Removes every token of the family, spent or not.
  virtual void revokeRefreshTokenFamily(std::string_view family) = 0;
};

}  // namespace carvelo::service
