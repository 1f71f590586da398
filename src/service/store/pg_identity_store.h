#pragma once

#include "service/identity/identity_store.h"
#include "service/store/pg_connection.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace carvelo::service {

// The built-in identity's accounts and refresh tokens in PostgreSQL
// (app_user, refresh_token). Each call is one statement or one
// transaction; pg::Error passes through.
class PgIdentityStore : public IdentityStore {
 public:
  // Opens connections as concurrent callers need them and keeps them for
  // the next caller.
  explicit PgIdentityStore(std::string connectionString);
  // Every call runs on this connection, one at a time (a one-shot command).
  explicit PgIdentityStore(pg::Connection& connection);
  ~PgIdentityStore() override;

  bool insertUser(const IdentityUser& user) override;
  std::optional<IdentityUser> userByEmail(std::string_view email) override;
  std::optional<IdentityUser> userByUid(std::string_view uid) override;
  bool setUserDisabled(std::string_view uid, bool disabled) override;

  void insertRefreshToken(const RefreshTokenRecord& token) override;
  std::optional<RefreshTokenRecord> refreshToken(std::string_view hash) override;
  bool replaceRefreshToken(std::string_view oldHash, const RefreshTokenRecord& replacement, std::int64_t now) override;
  void deleteRefreshToken(std::string_view hash) override;
  void revokeRefreshTokenFamily(std::string_view family) override;

 private:
  class Lease;

  std::string connectionString_;
  pg::Connection* shared_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<pg::Connection>> idle_;
};

}  // namespace carvelo::service
