/*
 * Wraps a single libpq connection that runs prepared statements and plain scripts and reports the
 * transaction state libpq tracks. exec prepares a text on its first use, keeps the server-side
 * name in statements_ and executes by that name afterwards. Both exec and execScript pass the raw
 * answer to check, which takes ownership of it and turns a failure into pg::Error. A closed or
 * moved-from connection holds a null handle: exec and execScript throw on it, and the state
 * queries answer false.
 */
#include "service/store/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <utility>

namespace carvelo::pg {
namespace {

std::string trimmedMessage(const char* message) {
  std::string text = message == nullptr ? "" : message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void ignoreNotice(void*, const char*) {}

std::string quotedValue(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    // In a libpq connection string a quote or backslash inside a quoted value needs a backslash
    // before it: /run/o'b becomes '/run/o\'b'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

Connection::Connection(const std::string& connectionString) : connection_(PQconnectdb(connectionString.c_str())) {
  if (connection_ == nullptr) throw Error(sqlstate::kConnectionFailure, "Out of memory opening a connection.");
  if (PQstatus(connection_) != CONNECTION_OK) {
    // The text belongs to the handle, so it is copied before close() frees both. The destructor
    // does not run for a constructor that throws, hence the explicit close().
    const std::string message = trimmedMessage(PQerrorMessage(connection_));
    close();
    throw Error(sqlstate::kConnectionFailure, message);
  }
  PQsetNoticeProcessor(connection_, ignoreNotice, nullptr);
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), statements_(std::move(other.statements_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    connection_ = std::exchange(other.connection_, nullptr);
    // The names exist only in the server session behind the handle, so the map must move together
    // with it.
    statements_ = std::move(other.statements_);
  }
  return *this;
}

void Connection::close() noexcept {
  if (connection_ != nullptr) PQfinish(connection_);
  connection_ = nullptr;
}

Result Connection::check(pg_result* result, bool expectRows) const {
  if (result == nullptr) {
    // libpq gives no result when it ran out of memory or could not send the command.
    // Error::isConnectionLost() is true for both codes used here.
    throw Error(PQstatus(connection_) == CONNECTION_OK ? "" : sqlstate::kConnectionFailure,
                trimmedMessage(PQerrorMessage(connection_)));
  }
  // Owned before the status is looked at, so the throw below frees the result too. The fields read
  // from it stay valid until the Error has copied them.
  Result owned(result);
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || (expectRows && status == PGRES_TUPLES_OK)) return owned;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  throw Error(state == nullptr ? "" : state,
              primary != nullptr ? trimmedMessage(primary) : trimmedMessage(PQerrorMessage(connection_)));
}

Result Connection::exec(std::string_view sql, const std::vector<Param>& params) {
  if (connection_ == nullptr) throw Error(sqlstate::kConnectionFailure, "The connection is closed.");
  const std::string text(sql);
  auto statement = statements_.find(text);
  if (statement == statements_.end()) {
    // Entries are never erased, so the size gives an unused name: with s1 and s2 kept, the next is
    // s3. The name is stored only after check passes, so a text that failed to prepare is prepared
    // again next time.
    const std::string name = "s" + std::to_string(statements_.size() + 1);
    check(PQprepare(connection_, name.c_str(), text.c_str(), static_cast<int>(params.size()), nullptr), false);
    statement = statements_.emplace(text, name).first;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers borrow the strings inside params, which outlive the call; a null pointer is sent
  // as SQL NULL.
  for (const Param& param : params) values.push_back(param.text() ? param.text()->c_str() : nullptr);
  return check(PQexecPrepared(connection_, statement->second.c_str(), static_cast<int>(values.size()), values.data(),
                              nullptr, nullptr, 0),
               true);
}

void Connection::execScript(const std::string& sql) {
  if (connection_ == nullptr) throw Error(sqlstate::kConnectionFailure, "The connection is closed.");
  check(PQexec(connection_, sql.c_str()), true);
}

bool Connection::idleAndOpen() const {
  if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK || inTransaction()) return false;
  pollfd socket{PQsocket(connection_), POLLIN, 0};
  // With a zero timeout, 0 means that nothing is waiting. Data, an end of stream or a poll error
  // all make the answer false.
  return poll(&socket, 1, 0) == 0;
}

bool Connection::inTransaction() const {
  // Any state but idle counts, including PQTRANS_UNKNOWN, which libpq reports for a bad
  // connection.
  return connection_ != nullptr && PQtransactionStatus(connection_) != PQTRANS_IDLE;
}

bool Connection::transactionAborted() const {
  return connection_ != nullptr && PQtransactionStatus(connection_) == PQTRANS_INERROR;
}

std::string socketConnectionString(const std::string& socketFolder, const std::string& user,
                                   const std::string& database) {
  return "host=" + quotedValue(socketFolder) + " user=" + quotedValue(user) + " dbname=" + quotedValue(database);
}

}  // namespace carvelo::pg
