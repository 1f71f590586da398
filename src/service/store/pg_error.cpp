#include "service/store/pg_error.h"

#include <utility>

namespace carvelo::pg {

Error::Error(std::string sqlState, const std::string& message)
    : std::runtime_error(sqlState.empty() ? message : sqlState + ": " + message), sqlState_(std::move(sqlState)) {}

bool Error::isRetryable() const {
  return sqlState_ == sqlstate::kSerializationFailure || sqlState_ == sqlstate::kDeadlockDetected;
}

bool Error::isConnectionLost() const {
  // Class 08 is a connection exception, 57P01-57P03 an operator's shutdown or a server that cannot take connections.
  return sqlState_.empty() || sqlState_.rfind("08", 0) == 0 || sqlState_.rfind("57P", 0) == 0;
}

}  // namespace carvelo::pg
