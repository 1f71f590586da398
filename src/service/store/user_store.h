#pragma once

#include "service/store/pg_connection.h"
#include "service/store/store_records.h"

#include <optional>
#include <string>

namespace carvelo::service {

// The built-in identity's users. The password hash arrives already made;
// e-mail addresses are unique regardless of case. Each operation is one
// transaction. Throws pg::Error when the store fails.
class UserStore {
 public:
  explicit UserStore(pg::Connection& connection) : connection_(connection) {}

  // done, alreadyExists (the uid is taken) or conflict (the e-mail address is taken).
  StoreOutcome addUser(const std::string& uid, const std::string& email, const std::string& passwordHash);
  // done, unchanged (already disabled) or notFound.
  StoreOutcome disableUser(const std::string& uid);

  std::optional<AppUser> user(const std::string& uid);
  std::optional<AppUser> userByEmail(const std::string& email);

 private:
  pg::Connection& connection_;
};

}  // namespace carvelo::service
