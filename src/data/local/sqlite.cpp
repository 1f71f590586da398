#include "data/local/sqlite.h"

#include "core/support/errors.h"
#include "core/support/strict_utf8.h"

#include <QRegularExpression>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace carvelo::sqlite {

namespace {

// Masking with 0xff drops the extended bits, so a code such as 1032 (8 + 4 * 256) still counts as
// SQLITE_READONLY, which is 8. Otherwise the handle's latest message is used, so call this before
// another call on the handle can replace it.
QString errorText(sqlite3* db, int code) {
  // A write on a connection that may only read: the user's sentence, not SQLite's.
  if ((code & 0xff) == SQLITE_READONLY && db != nullptr && sqlite3_db_readonly(db, "main") == 1) {
    return QStringLiteral("The workspace file or its folder cannot be written.");
  }
  if (db != nullptr) return QString::fromUtf8(sqlite3_errmsg(db));
  return QString::fromUtf8(sqlite3_errstr(code));
}

// Deleter in the shape SQLite wants for a registered object. F must be exactly the type whose
// pointer was registered, as the void pointer carries no type.
template <typename F>
void destroy(void* pointer) {
  delete static_cast<F*>(pointer);
}

// Runs the registered function and hands its result to SQLite according to the variant's type.
// Both catch blocks are needed because an exception must not unwind through SQLite's C frames;
// each turns it into an error of the running statement.
void callScalar(sqlite3_context* context, int count, sqlite3_value** values) {
  auto* function = static_cast<ScalarFunction*>(sqlite3_user_data(context));
  try {
    const Value result = (*function)(FunctionArguments(count, values));
    std::visit(
        [context](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            sqlite3_result_null(context);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            sqlite3_result_int64(context, value);
          } else if constexpr (std::is_same_v<T, double>) {
            sqlite3_result_double(context, value);
          } else if constexpr (std::is_same_v<T, QString>) {
            const QByteArray utf8 = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now: utf8 dies at the end of this
            // branch, and the result behind a blob dies before the callback returns.
            sqlite3_result_text64(context, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
          } else {
            sqlite3_result_blob64(context, value.constData(), static_cast<sqlite3_uint64>(value.size()),
                                  SQLITE_TRANSIENT);
          }
        },
        result);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  } catch (...) {
    sqlite3_result_error(context, "SQL function failed.", -1);
  }
}

// The lengths are in bytes and the texts need not end in a NUL, so the views are built from
// pointer and length.
int callCollation(void* pointer, int leftLength, const void* left, int rightLength, const void* right) {
  const auto* collation = static_cast<Collation*>(pointer);
  // A missing text is the empty text.
  const std::string_view a(left == nullptr ? "" : static_cast<const char*>(left),
                           left == nullptr ? 0 : static_cast<std::size_t>(leftLength));
  const std::string_view b(right == nullptr ? "" : static_cast<const char*>(right),
                           right == nullptr ? 0 : static_cast<std::size_t>(rightLength));
  try {
    return (*collation)(a, b);
  } catch (...) {
    // A collation cannot report failure; fall back to byte order.
    return a.compare(b);
  }
}

}  // namespace

std::string FunctionArguments::utf8(int index) const {
  // Text first, then size: sqlite3_value_text may convert the argument to UTF-8, and
  // sqlite3_value_bytes then measures the converted form. Using that length keeps embedded NUL
  // characters. SQL NULL gives an empty string, so a caller that must tell the two apart asks
  // isNull first.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values_[index]));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(values_[index])));
}

// ----------------------------------------------------------------------------
// StatementCache

// Prepared statements a connection's callers are done with, by SQL text,
// reset and unbound. Shared with the statements out, so one outliving its
// connection is simply finalized.
class StatementCache {
 public:
  ~StatementCache() { close(); }

  // Hands out the idle statement returned last, already reset and unbound by give(), or null when
  // the text has none. It leaves the cache while in use, so two live Statements never share one
  // handle.
  sqlite3_stmt* take(const std::string& sql) {
    const std::lock_guard lock(mutex_);
    const auto found = idle_.find(sql);
    if (found == idle_.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    --size_;
    return statement;
  }

  // Takes ownership in either case: the statement is kept or finalized. The key is the text SQLite
  // stored with the statement, so callers need not carry it along.
  void give(sqlite3_stmt* statement) {
    const char* sql = sqlite3_sql(statement);
    const std::lock_guard lock(mutex_);
    std::vector<sqlite3_stmt*>* kept = nullptr;
    if (!closed_ && sql != nullptr && size_ < kMostKept) kept = &idle_[sql];
    // With five statements of one text out at once and room in the cache overall, the first four
    // returned are kept and the fifth is finalized here.
    if (kept == nullptr || kept->size() >= kMostKeptPerText) {
      sqlite3_finalize(statement);
      return;
    }
    // The reset ends a read that could otherwise hold a lock while the statement lies idle;
    // clearing the bindings keeps old values from reaching the next user.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    kept->push_back(statement);
    ++size_;
  }

  // Marks the cache closed as well as emptying it, so a statement returned later is finalized in
  // give() rather than kept for a closed connection. A second run, as from the destructor, finds
  // nothing left.
  void close() {
    const std::lock_guard lock(mutex_);
    for (auto& [sql, statements] : idle_) {
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    }
    idle_.clear();
    size_ = 0;
    closed_ = true;
  }

 private:
  static constexpr std::size_t kMostKept = 256;
  static constexpr std::size_t kMostKeptPerText = 4;
  std::mutex mutex_;  // a statement may end on another thread than its connection's user
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  // Idle statements over all texts; those handed out are not counted.
  std::size_t size_ = 0;
  bool closed_ = false;
};

// ----------------------------------------------------------------------------
// Connection

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection Connection::open(const QString& path, int flags) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (code != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. That handle holds the message, so
    // message and code are read before it is closed; closing a null handle does nothing.
    const QString message = errorText(db, code);
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    sqlite3_close_v2(db);
    throw SqliteError(extended, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// The source is left closed, so its destructor does nothing and the handle keeps a single owner.
Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

// Idle statements are finalized first, since each one left would keep the handle alive after
// sqlite3_close_v2. Statements still out share the cache, so dropping this reference does not
// destroy it under them. A second call returns at once.
void Connection::close() {
  if (db_ == nullptr) return;
  if (cache_) cache_->close();
  cache_.reset();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::fail(int code) const {
  throw SqliteError(db_ != nullptr ? sqlite3_extended_errcode(db_) : code, errorText(db_, code));
}

void Connection::exec(const char* sql) {
  if (db_ == nullptr) throw StateError(QStringLiteral("Database connection is closed."));
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it. A read-only refusal goes through
    // errorText instead, to get the user's sentence.
    const QString text =
        message != nullptr && (code & 0xff) != SQLITE_READONLY ? QString::fromUtf8(message) : errorText(db_, code);
    sqlite3_free(message);
    throw SqliteError(sqlite3_extended_errcode(db_), text);
  }
}

void Connection::exec(const QString& sql) { exec(sql.toUtf8().constData()); }

Statement Connection::prepare(const char* sql) {
  if (db_ == nullptr) throw StateError(QStringLiteral("Database connection is closed."));
  // An open connection has a cache, so the check of db_ above also covers cache_.
  if (sqlite3_stmt* kept = cache_->take(sql)) return Statement(db_, kept, cache_);
  sqlite3_stmt* statement = nullptr;
  // Only the first statement of the text is compiled; exec() is the one for several. The
  // persistent flag tells SQLite that the statement will be kept for long.
  const int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    fail(code);
  }
  // Text holding only blanks or comments compiles without an error, yet yields no statement.
  if (statement == nullptr) throw ArgumentError(QStringLiteral("SQL text holds no statement."));
  return Statement(db_, statement, cache_);
}

Statement Connection::prepare(const QString& sql) { return prepare(sql.toUtf8().constData()); }

void Connection::copyTo(const QString& destination) {
  if (db_ == nullptr) throw StateError(QStringLiteral("Database connection is closed."));
  Connection target = Connection::open(destination, kReadWriteCreate);
  sqlite3_backup* backup = sqlite3_backup_init(target.db_, "main", db_, "main");
  if (backup == nullptr) target.fail(sqlite3_errcode(target.db_));
  // -1 copies all remaining pages in one step, so success is SQLITE_DONE, not SQLITE_OK. Finishing
  // the backup before the check frees it on both paths and leaves its error on the target
  // connection; the step's own code is the fallback.
  const int code = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) {
    const int extended = sqlite3_extended_errcode(target.db_);
    throw SqliteError(extended != SQLITE_OK ? extended : code,
                      extended != SQLITE_OK ? errorText(target.db_, code) : QString::fromUtf8(sqlite3_errstr(code)));
  }
}

bool Connection::inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

int Connection::lastErrorCode() const { return db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }

// On a closed connection SQLITE_MISUSE supplies the text. On an open one it only steers errorText
// past the read-only sentence, so SQLite's own message comes back.
QString Connection::lastErrorMessage() const { return errorText(db_, SQLITE_MISUSE); }

void Connection::createFunction(const char* name, int argumentCount, int flags, ScalarFunction function) {
  auto owned = std::make_unique<ScalarFunction>(std::move(function));
  // SQLite owns the function object from here on, also when the call fails.
  const int code = sqlite3_create_function_v2(db_, name, argumentCount, flags | SQLITE_UTF8, owned.release(),
                                              &callScalar, nullptr, nullptr, &destroy<ScalarFunction>);
  if (code != SQLITE_OK) fail(code);
}

void Connection::createCollation(const char* name, Collation collation) {
  auto owned = std::make_unique<Collation>(std::move(collation));
  const int code =
      sqlite3_create_collation_v2(db_, name, SQLITE_UTF8, owned.get(), &callCollation, &destroy<Collation>);
  // Unlike functions, a failed collation registration does not free the object.
  if (code != SQLITE_OK) fail(code);
  owned.release();
}

// ----------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
  other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = other.db_;
    statement_ = other.statement_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
    other.statement_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

// A moved-from statement has neither handle nor cache and ends in sqlite3_finalize with null,
// which does nothing.
void Statement::release() {
  if (statement_ != nullptr && cache_) {
    cache_->give(statement_);
  } else {
    sqlite3_finalize(statement_);
  }
  statement_ = nullptr;
  cache_.reset();
}

Statement& Statement::check(int code) {
  if (code != SQLITE_OK) throw SqliteError(sqlite3_extended_errcode(db_), errorText(db_, code));
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(statement_, index)); }

Statement& Statement::bindInt64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(statement_, index, value));
}

Statement& Statement::bind(int index, double value) { return check(sqlite3_bind_double(statement_, index, value)); }

Statement& Statement::bind(int index, const QString& value) { return bindUtf8(index, value.toStdString()); }

Statement& Statement::bind(int index, const std::optional<QString>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bindUtf8(int index, std::string_view value) {
  // SQLite takes its own copy, so the buffer need not outlive the call; bind() for a QString
  // relies on this, as it passes a temporary.
  return check(sqlite3_bind_text64(statement_, index, value.data(), static_cast<sqlite3_uint64>(value.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bindBlob(int index, const QByteArray& value) {
  // A zero-length blob must still be a blob, not NULL.
  return check(sqlite3_bind_blob64(statement_, index, value.isEmpty() ? "" : value.constData(),
                                   static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT));
}

int Statement::parameterIndex(const char* name) const {
  // SQLite numbers parameters from 1 and answers 0 for an unknown name, so a misspelt name is
  // refused before anything is bound.
  const int index = sqlite3_bind_parameter_index(statement_, name);
  if (index == 0) throw ArgumentError(QStringLiteral("Unknown SQL parameter %1.").arg(QString::fromUtf8(name)));
  return index;
}

int Statement::parameterCount() const { return sqlite3_bind_parameter_count(statement_); }

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Code and message are taken before the reset below, as later calls on the connection can
  // replace them.
  const int extended = sqlite3_extended_errcode(db_);
  const QString message = errorText(db_, code);
  // Leave the statement reusable after a failed step.
  sqlite3_reset(statement_);
  throw SqliteError(extended, message);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step() has already thrown, so its
  // result is ignored.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const { return sqlite3_column_count(statement_); }

QString Statement::columnName(int index) const { return QString::fromUtf8(sqlite3_column_name(statement_, index)); }

int Statement::columnType(int index) const { return sqlite3_column_type(statement_, index); }

std::int64_t Statement::columnInt64(int index) const { return sqlite3_column_int64(statement_, index); }

double Statement::columnDouble(int index) const { return sqlite3_column_double(statement_, index); }

std::string Statement::columnUtf8(int index) const {
  // The text is read before its size because the read may convert the column to UTF-8, and the
  // size must be that of the converted form. NULL gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
}

std::string_view Statement::columnUtf8View(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
}

QString Statement::columnText(int index) const {
  // A file from outside may hold any bytes in a text column.
  const std::string_view utf8 = columnUtf8View(index);
  // Decoding copies the text while the view is still valid, and bad bytes raise an error rather
  // than being replaced unnoticed.
  std::optional<QString> text = decodeUtf8Strictly(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  if (!text) throw FormatError(QStringLiteral("A stored text is not valid UTF-8."));
  return *std::move(text);
}

std::optional<QString> Statement::columnOptionalText(int index) const {
  // NULL is tested before the text is read, because a read may convert the column and its reported
  // type is then no longer reliable.
  if (isNull(index)) return std::nullopt;
  return columnText(index);
}

QByteArray Statement::columnBlob(int index) const {
  // The pointer is null for NULL and for a zero-length blob alike, so both come back as an empty
  // array; isNull tells them apart.
  const void* data = sqlite3_column_blob(statement_, index);
  const int size = sqlite3_column_bytes(statement_, index);
  return data == nullptr ? QByteArray() : QByteArray(static_cast<const char*>(data), size);
}

// ----------------------------------------------------------------------------
// ScopedPragma

ScopedPragma::ScopedPragma(Connection& connection, const char* name, std::int64_t value)
    : connection_(connection), name_(name) {
  {
    Statement read = connection.prepare(("PRAGMA " + name_).c_str());
    if (read.step()) previous_ = read.columnInt64(0);
  }
  connection.exec(("PRAGMA " + name_ + " = " + std::to_string(value)).c_str());
}

// The connection is held by reference and must outlive this object, as it must for the transaction
// and savepoint guards.
ScopedPragma::~ScopedPragma() {
  try {
    connection_.exec(("PRAGMA " + name_ + " = " + std::to_string(previous_)).c_str());
  } catch (...) {
  }
}

// ----------------------------------------------------------------------------
// Transaction and Savepoint

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
  // If BEGIN fails, the constructor throws and the destructor does not run, so nothing is rolled
  // back that never began. Immediate takes the write lock at once; Deferred waits until a
  // statement needs a lock.
  switch (mode) {
    case Mode::Deferred:
      connection_.exec("BEGIN");
      break;
    case Mode::Immediate:
      connection_.exec("BEGIN IMMEDIATE");
      break;
    case Mode::Exclusive:
      connection_.exec("BEGIN EXCLUSIVE");
      break;
  }
}

Transaction::~Transaction() {
  if (!active_) return;
  // SQLite may already have rolled back on its own (a full disk, an
  // interrupt); then there is nothing left to undo.
  if (connection_.inTransaction()) {
    try {
      connection_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  if (!active_) throw StateError(QStringLiteral("Transaction already finished."));
  // active_ is cleared only once COMMIT has succeeded. If it throws, for instance because the
  // database is busy, the destructor still rolls back.
  connection_.exec("COMMIT");
  active_ = false;
}

void Transaction::rollback() {
  if (!active_) throw StateError(QStringLiteral("Transaction already finished."));
  // Cleared first, unlike in commit(), so the destructor does not try again after a failed
  // ROLLBACK.
  active_ = false;
  if (connection_.inTransaction()) connection_.exec("ROLLBACK");
}

Savepoint::Savepoint(Connection& connection, const QString& name) : connection_(connection), name_(name) {
  // A savepoint name cannot be a bound parameter and is joined into the SQL, hence the strict
  // form: step_2 passes, 2step does not. Unlike $, \z also refuses a trailing newline.
  static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
  if (!identifier.match(name).hasMatch()) throw ArgumentError(QStringLiteral("Invalid savepoint name."));
  connection_.exec(QStringLiteral("SAVEPOINT ") + name_);
}

Savepoint::~Savepoint() {
  if (!active_) return;
  try {
    rollback();
  } catch (...) {
  }
}

void Savepoint::release() {
  if (!active_) throw StateError(QStringLiteral("Savepoint already finished."));
  // RELEASE keeps the changes as part of the enclosing transaction; when the savepoint itself
  // opened the transaction, it commits. If it fails, active_ stays set and the destructor undoes
  // the work.
  connection_.exec(QStringLiteral("RELEASE ") + name_);
  active_ = false;
}

void Savepoint::rollback() {
  if (!active_) throw StateError(QStringLiteral("Savepoint already finished."));
  active_ = false;
  // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it ends it.
  connection_.exec(QStringLiteral("ROLLBACK TO ") + name_);
  connection_.exec(QStringLiteral("RELEASE ") + name_);
}

}  // namespace carvelo::sqlite
