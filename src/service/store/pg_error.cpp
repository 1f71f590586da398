#include "service/store/pg_error.h"

#include <utility>

namespace carvelo::pg {

Error::Error(std::string sqlState, const std::string& message)
    : std::runtime_error(sqlState.empty() ? message : sqlState + ": " + message), sqlState_(std::move(sqlState)) {}

bool Error::isRetryable() const {
  return sqlState_ == sqlstate::kSerializationFailure || sqlState_ == sqlstate::kDeadlockDetected;
}

}  // namespace carvelo::pg
