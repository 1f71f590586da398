#pragma once

#include <exception>

namespace carvelo {

// An answer of the hosted service larger than the bound of its request.
class SyncResponseTooLargeException : public std::exception {
 public:
  const char* what() const noexcept override { return "Synchronization response exceeds the bounded page size."; }
};

}  // namespace carvelo
