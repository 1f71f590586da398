/*
 * Opens a database file read-only and gives that connection its own json_valid, json_extract and
 * json_remove, which answer by running SQLite's functions of the same names on a second, in-memory
 * connection. Each replacement holds one prepared SELECT; SQLite passes it back as user data on a
 * call, the arguments are bound to it and its single column becomes the result. The replacements
 * share ownership of the in-memory connection, which therefore lives until the last of them is
 * destroyed.
 */
#include "data/local/untrusted_database.h"

#include <memory>
#include <string>

namespace carvelo {

namespace {

// SQLite's own functions, on a connection that holds no schema at all.
class BuiltinFunctions {
 public:
  BuiltinFunctions() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
      const QString message = QString::fromUtf8(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
      // A failed open can still yield a handle that must be closed, and the destructor does not
      // run when the constructor throws. The message was copied first because its text belongs to
      // the handle.
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw sqlite::SqliteError(SQLITE_CANTOPEN, message);
    }
  }
  BuiltinFunctions(const BuiltinFunctions&) = delete;
  BuiltinFunctions& operator=(const BuiltinFunctions&) = delete;
  ~BuiltinFunctions() { sqlite3_close_v2(db_); }

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// One stand-in: "SELECT <name>(?,...)" prepared on the builtin connection.
class Forwarder {
 public:
  Forwarder(std::shared_ptr<BuiltinFunctions> builtins, const char* name, int argumentCount)
      : builtins_(std::move(builtins)) {
    std::string sql = std::string("SELECT ") + name + "(";
    for (int i = 0; i < argumentCount; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    const int code = sqlite3_prepare_v2(builtins_->handle(), sql.c_str(), -1, &statement_, nullptr);
    if (code != SQLITE_OK) {
      throw sqlite::SqliteError(code, QString::fromUtf8(sqlite3_errmsg(builtins_->handle())));
    }
  }
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;
  ~Forwarder() { sqlite3_finalize(statement_); }

  void call(sqlite3_context* context, int count, sqlite3_value** values) {
    for (int i = 0; i < count; ++i) sqlite3_bind_value(statement_, i + 1, values[i]);
    if (sqlite3_step(statement_) == SQLITE_ROW) {
      sqlite3_result_value(context, sqlite3_column_value(statement_, 0));
    } else {
      sqlite3_result_error(context, sqlite3_errmsg(builtins_->handle()), -1);
    }
    // The result or error text has been copied into the context by now; resetting earlier would
    // invalidate the column value. Clearing the bindings frees the arguments, which a reset alone
    // would keep until the next call.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  std::shared_ptr<BuiltinFunctions> builtins_;
  sqlite3_stmt* statement_ = nullptr;
};

void forward(sqlite3_context* context, int count, sqlite3_value** values) {
  static_cast<Forwarder*>(sqlite3_user_data(context))->call(context, count, values);
}

void destroyForwarder(void* forwarder) { delete static_cast<Forwarder*>(forwarder); }

void addStandIn(sqlite::Connection& connection, const std::shared_ptr<BuiltinFunctions>& builtins, const char* name,
                int argumentCount) {
  auto forwarder = std::make_unique<Forwarder>(builtins, name, argumentCount);
  // SQLite owns the forwarder from here on, also when registration fails.
  const int code = sqlite3_create_function_v2(connection.handle(), name, argumentCount,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              forwarder.release(), &forward, nullptr, nullptr, &destroyForwarder);
  if (code != SQLITE_OK) throw sqlite::SqliteError(code, connection.lastErrorMessage());
}

}  // namespace

sqlite::Connection openUntrustedReadOnly(const QString& path) {
  sqlite::Connection connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
  connection.exec("PRAGMA trusted_schema = OFF");
  connection.exec("PRAGMA query_only = ON");
  const auto builtins = std::make_shared<BuiltinFunctions>();
  // SQLite picks a function by name and argument count, so only calls with exactly these counts
  // reach the replacements.
  addStandIn(connection, builtins, "json_valid", 1);
  addStandIn(connection, builtins, "json_extract", 2);
  addStandIn(connection, builtins, "json_remove", 2);
  return connection;
}

}  // namespace carvelo
