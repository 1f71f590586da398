#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace carvelo::service {

// scrypt cost: N (a power of two), r and p. The default costs 32 MiB and
// roughly 0.1 s per sign-in, which keeps a sign-in well inside its budget.
struct ScryptParameters {
  std::uint64_t n = 32768;
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

// "scrypt$N$r$p$salt$hash" (salt and hash base64url): the parameters live
// with the hash, so a stronger default later leaves old hashes usable.
std::string hashPassword(std::string_view password, const ScryptParameters& parameters = {});

// False also for a stored text that is not such a hash or whose costs lie
// beyond what this service would ever choose.
bool passwordMatches(std::string_view password, std::string_view storedHash);

}  // namespace carvelo::service
