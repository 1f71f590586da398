#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// A thin RAII layer over the SQLite C API. Values always travel as bound
// parameters; SQL text is only ever fixed text of the caller.
namespace carvelo::sqlite {

// A failure reported by SQLite, with its extended result code and its own
// message (a trigger's RAISE text arrives here unchanged); a write refused
// on a connection that may only read says so in the user's words.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int extendedCode, const QString& message)
      : std::runtime_error(message.toStdString()), code_(extendedCode), message_(message) {}
  int extendedCode() const { return code_; }
  int primaryCode() const { return code_ & 0xff; }
  const QString& message() const { return message_; }

 private:
  int code_;
  QString message_;
};

// One result of a custom SQL function.
using Value = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

// The arguments of one call of a custom SQL function.
class FunctionArguments {
 public:
  FunctionArguments(int count, sqlite3_value** values) : count_(count), values_(values) {}
  int count() const { return count_; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int type(int index) const { return sqlite3_value_type(values_[index]); }
  bool isNull(int index) const { return type(index) == SQLITE_NULL; }
  std::int64_t int64(int index) const { return sqlite3_value_int64(values_[index]); }
  double real(int index) const { return sqlite3_value_double(values_[index]); }
  std::string utf8(int index) const;
  QString text(int index) const { return QString::fromStdString(utf8(index)); }

 private:
  int count_;
  sqlite3_value** values_;
};

// Throwing from the function fails the statement with the exception's text.
using ScalarFunction = std::function<Value(const FunctionArguments&)>;
// Compares two UTF-8 texts: negative, zero or positive.
using Collation = std::function<int(std::string_view, std::string_view)>;

class Statement;
class StatementCache;

class Connection {
 public:
  static constexpr int kReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  static constexpr int kReadOnly = SQLITE_OPEN_READONLY;

  Connection() = default;
  // `flags` are SQLite open flags; a failed open leaves nothing open.
  static Connection open(const QString& path, int flags = kReadWriteCreate);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool isOpen() const { return db_ != nullptr; }
  // Statements still alive keep the handle until they are finalized.
  void close();

  // Runs fixed SQL text, any number of statements, discarding rows.
  void exec(const char* sql);
  void exec(const QString& sql);
  // A statement of the same text that an earlier one left is reused, reset
  // and unbound: preparing an upsert on a table with several indexes costs
  // more than running it.
  Statement prepare(const char* sql);
  Statement prepare(const QString& sql);

  // A page-by-page, transactionally consistent copy of the main database
  // into the file at `destination` (created, or overwritten when it is a
  // database). Unlike VACUUM INTO it also works on a read-only connection
  // whose tables have CHECK constraints and generated columns, which
  // SQLite 3.40 refuses ("table ... has N columns but N+1 values were
  // supplied").
  void copyTo(const QString& destination);

  bool inTransaction() const;
  int lastErrorCode() const;
  QString lastErrorMessage() const;

  // `flags` as sqlite3_create_function_v2 takes them (SQLITE_UTF8 is added).
  void createFunction(const char* name, int argumentCount, int flags, ScalarFunction function);
  void createCollation(const char* name, Collation collation);

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  [[noreturn]] void fail(int code) const;

  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1; a named one is found by its full name (":key").
  Statement& bind(int index, std::nullptr_t);
  template <typename T>
  requires std::is_integral_v<T> Statement& bind(int index, T value) {
    return bindInt64(index, static_cast<std::int64_t>(value));
  }
  Statement& bindInt64(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const QString& value);
  Statement& bind(int index, const std::optional<QString>& value);
  Statement& bindUtf8(int index, std::string_view value);
  Statement& bindBlob(int index, const QByteArray& value);
  template <typename T>
  Statement& bind(const char* name, const T& value) {
    return bind(parameterIndex(name), value);
  }
  int parameterIndex(const char* name) const;
  int parameterCount() const;

  // True while a row is available; false once the statement is done.
  bool step();
  // Steps to the end, for statements that return no rows of interest.
  void run();
  // Ready to step again; bindings are cleared too.
  void reset();

  int columnCount() const;
  QString columnName(int index) const;
  int columnType(int index) const;
  bool isNull(int index) const { return columnType(index) == SQLITE_NULL; }
  std::int64_t columnInt64(int index) const;
  double columnDouble(int index) const;
  QString columnText(int index) const;
  std::optional<QString> columnOptionalText(int index) const;
  std::string columnUtf8(int index) const;
  // The column's UTF-8 text without a copy; valid until the next step, reset
  // or column read of this statement.
  std::string_view columnUtf8View(int index) const;
  QByteArray columnBlob(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* statement, std::shared_ptr<StatementCache> cache)
      : db_(db), statement_(statement), cache_(std::move(cache)) {}
  Statement& check(int code);
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  std::shared_ptr<StatementCache> cache_;  // where the statement goes back to
};

// Sets a pragma of the connection for the object's life; the value it had
// comes back afterwards. Setting it back is best effort: every pragma set
// this way only trades speed, never what is stored.
class ScopedPragma {
 public:
  ScopedPragma(Connection& connection, const char* name, std::int64_t value);
  ScopedPragma(const ScopedPragma&) = delete;
  ScopedPragma& operator=(const ScopedPragma&) = delete;
  ~ScopedPragma();

 private:
  Connection& connection_;
  std::string name_;
  std::int64_t previous_ = 0;
};

// BEGIN on construction; rolled back on destruction unless committed.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate, Exclusive };

  explicit Transaction(Connection& connection, Mode mode = Mode::Deferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  // An explicit rollback reports its own failure.
  void rollback();
  bool active() const { return active_; }

 private:
  Connection& connection_;
  bool active_ = true;
};

// SAVEPOINT on construction; rolled back to and released on destruction
// unless released. The name must be a plain identifier.
class Savepoint {
 public:
  Savepoint(Connection& connection, const QString& name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  void release();
  // Undoes everything since the savepoint and ends it.
  void rollback();
  bool active() const { return active_; }

 private:
  Connection& connection_;
  QString name_;
  bool active_ = true;
};

}  // namespace carvelo::sqlite
