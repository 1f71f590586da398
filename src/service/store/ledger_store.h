#pragma once

#include "ledger_wire/ledger_effect.h"
#include "service/store/pg_connection.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace carvelo::service {

// The current records of each shop's ledger, in canonical wire form. Every call runs inside the caller's
// transaction. Throws pg::Error when the store fails.
class LedgerStore {
 public:
  explicit LedgerStore(pg::Connection& connection) : connection_(connection) {}

  // The version of each of the reference keys the shop holds; keys it does not hold are left out.
  std::map<std::string, std::int64_t> versions(const std::string& shopId, const std::vector<std::string>& referenceKeys);

  // Stores each effect's record at its version: a new record at version 1, a held one only at its next
  // version (anything else is a pg::Error, and the caller's transaction fails).
  void write(const std::string& shopId, const std::vector<wire::LedgerEffect>& effects);

 private:
  pg::Connection& connection_;
};

}  // namespace carvelo::service
