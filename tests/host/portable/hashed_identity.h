#pragma once

#include <cstdio>
#include <string>

namespace carvelo::host::testing {

// The n-th hashed identity: 64 lowercase hex digits.
inline std::string HashedIdentity(int n) {
  char buffer[65];
  std::snprintf(buffer, sizeof buffer, "%064x", n);
  return buffer;
}

}  // namespace carvelo::host::testing
