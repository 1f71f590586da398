#pragma once

#include "service/store/pg_error.h"
#include "service/store/pg_result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;

namespace carvelo::pg {

// One statement parameter, sent as text; std::nullopt is SQL NULL.
class Param {
 public:
  Param(std::nullopt_t) {}
  Param(std::string text) : text_(std::move(text)) {}
  Param(std::string_view text) : text_(std::string(text)) {}
  Param(const char* text) : text_(std::string(text)) {}
  Param(std::int64_t number) : text_(std::to_string(number)) {}
  Param(int number) : text_(std::to_string(number)) {}
  Param(bool flag) : text_(flag ? "t" : "f") {}
  Param(const std::optional<std::string>& text) : text_(text) {}

  const std::optional<std::string>& text() const { return text_; }

 private:
  std::optional<std::string> text_;
};

// One libpq connection, used by one thread at a time. Statements are
// prepared on their first use and kept by their text for the life of the
// connection. Every failure throws pg::Error.
class Connection {
 public:
  // A libpq connection string ("host=/run/folder dbname=x" or a postgresql:// URI).
  explicit Connection(const std::string& connectionString);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result exec(std::string_view sql, const std::vector<Param>& params);
  Result exec(std::string_view sql, std::initializer_list<Param> params = {}) {
    return exec(sql, std::vector<Param>(params));
  }
  // Several statements without parameters in one round trip (schema scripts).
  void execScript(const std::string& sql);

  // Whether an idle connection is still open: nothing arrived since its last
  // answer (a server that ends a connection says why, then closes it). Does not wait.
  bool idleAndOpen() const;

  bool inTransaction() const;
  // A statement of the open transaction failed: only ROLLBACK is possible.
  bool transactionAborted() const;

 private:
  Result check(pg_result* result, bool expectRows) const;
  void close() noexcept;

  pg_conn* connection_ = nullptr;
  std::unordered_map<std::string, std::string> statements_;  // SQL text -> prepared statement name
};

// The connection string of a database reached through the Unix socket in
// socketFolder: values quoted, so any folder name works.
std::string socketConnectionString(const std::string& socketFolder, const std::string& user,
                                   const std::string& database);

}  // namespace carvelo::pg
