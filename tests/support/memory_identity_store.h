/*
 * Declares an in-memory identity store whose users and refresh tokens live as long as the object,
 * with one mutex guarding both maps.
 */
#pragma once

#include "service/identity/identity_store.h"

#include <map>
#include <mutex>

namespace carvelo::service {

// The identity store of tests and benchmarks, held in memory.
class MemoryIdentityStore : public IdentityStore {
 public:
  bool insertUser(const IdentityUser& user) override;
  std::optional<IdentityUser> userByEmail(std::string_view email) override;
  std::optional<IdentityUser> userByUid(std::string_view uid) override;
  bool setUserDisabled(std::string_view uid, bool disabled) override;

  void insertRefreshToken(const RefreshTokenRecord& token) override;
  std::optional<RefreshTokenRecord> refreshToken(std::string_view hash) override;
  // False means the old token is unknown or already spent, and then the replacement is not stored.
  bool replaceRefreshToken(std::string_view oldHash, const RefreshTokenRecord& replacement, std::int64_t now) override;
  void deleteRefreshToken(std::string_view hash) override;
  void revokeRefreshTokenFamily(std::string_view family) override;

  // The tokens a refresh would still take.
  std::size_t refreshTokenCount();

 private:
  // Not recursive: a method that holds it must not call another public method of the store.
  std::mutex mutex_;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, IdentityUser, std::less<>> usersByUid_;
  std::map<std::string, RefreshTokenRecord, std::less<>> refreshTokens_;
};

}  // namespace carvelo::service
