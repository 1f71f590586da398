#pragma once

#include "service/store/pg_connection.h"

#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace carvelo::service {

// What an administration command works on.
struct AdminContext {
  pg::Connection& connection;
  std::filesystem::path dataFolder;  // empty when the caller has none
  std::istream& input;               // where a secret is read from
};

// One command: its arguments checked already; returns an exit status.
using AdminCommandRun =
    std::function<int(const AdminContext&, const std::vector<std::string>&, std::ostream&, std::ostream&)>;

// What a command's outcome prints, and whether it counts as success.
struct Reply {
  bool success;
  std::string sentence;
};

// The sentence on out (success) or err; returns the exit status.
int print(const Reply& reply, std::ostream& out, std::ostream& err);

}  // namespace carvelo::service
