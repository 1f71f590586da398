#include "service/store/pg_error.h"

#include <string_view>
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

bool Error::lacksResources() const { return sqlState_.rfind("53", 0) == 0 || isDiskFull(); }

bool Error::isDiskFull() const {
  // Some writes report ENOSPC under an I/O error's code; their message still says it.
  const std::string_view message = what();
  return sqlState_ == sqlstate::kDiskFull || message.find("No space left on device") != std::string_view::npos ||
         message.find("could not extend file") != std::string_view::npos;
}

}  // namespace carvelo::pg
