#pragma once

#include <stdexcept>
#include <string>

namespace carvelo::pg {

// A failure reported by PostgreSQL or libpq: the five-character SQLSTATE
// (empty when libpq failed before the server answered) and its message.
class Error : public std::runtime_error {
 public:
  Error(std::string sqlState, const std::string& message);

  const std::string& sqlState() const { return sqlState_; }
  // A serialization failure or a deadlock: running the transaction again may succeed.
  bool isRetryable() const;
  // The connection is gone (libpq failed, a connection exception or the
  // server shutting down): only a new connection can go on.
  bool isConnectionLost() const;
  // The server lacks a resource (SQLSTATE class 53: disk space, memory, connections) or a
  // file write failed for lack of space under another code: a later try may pass.
  bool lacksResources() const;
  // The database's disk is full (53100, or a write that failed with ENOSPC).
  bool isDiskFull() const;

 private:
  std::string sqlState_;
};

// SQLSTATEs the store reacts to.
namespace sqlstate {
inline constexpr const char* kSerializationFailure = "40001";
inline constexpr const char* kDeadlockDetected = "40P01";
inline constexpr const char* kUniqueViolation = "23505";
inline constexpr const char* kDuplicateDatabase = "42P04";
inline constexpr const char* kInFailedTransaction = "25P02";
inline constexpr const char* kConnectionFailure = "08006";
inline constexpr const char* kDiskFull = "53100";
}  // namespace sqlstate

}  // namespace carvelo::pg
