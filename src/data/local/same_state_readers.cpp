#include "data/local/same_state_readers.h"

#include "data/local/local_database.h"

#include <QString>

#include <mutex>
#include <utility>

namespace carvelo {
namespace {

std::mutex& readerHookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void()>& readerHook() {
  static std::function<void()> hook;
  return hook;
}

QString fileOf(sqlite::Connection& connection) {
  const char* file = sqlite3_db_filename(connection.handle(), "main");
  return QString::fromUtf8(file == nullptr ? "" : file);
}

}  // namespace

std::optional<WriteLockGate> WriteLockGate::tryTake(sqlite::Connection& connection) {
  const QString file = fileOf(connection);
  if (file.isEmpty() || sqlite3_db_readonly(connection.handle(), "main") != 0) return std::nullopt;
  try {
    // No busy timeout: a read goes on alone rather than wait for a writer.
    sqlite::Connection gate = sqlite::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    gate.exec("BEGIN IMMEDIATE");
    return WriteLockGate(std::move(gate));
  } catch (const sqlite::SqliteError&) {
    return std::nullopt;
  }
}

WriteLockGate::~WriteLockGate() {
  if (!connection_.isOpen()) return;
  try {
    // Nothing was written: the lock goes, the file stays as it was.
    if (connection_.inTransaction()) connection_.exec("ROLLBACK");
  } catch (...) {
    // Closing the connection ends the transaction too.
  }
}

std::vector<sqlite::Connection> openSameStateReaders(sqlite::Connection& connection, std::size_t count) {
  const QString file = fileOf(connection);
  std::vector<sqlite::Connection> readers;
  readers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    sqlite::Connection reader = sqlite::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    reader.exec("PRAGMA busy_timeout = 10000");
    registerSearchKeyFunctions(reader);
    reader.exec("BEGIN");
    // The first read fixes the state the reader sees.
    reader.prepare("SELECT 1 FROM sqlite_schema LIMIT 1").step();
    readers.push_back(std::move(reader));
    std::function<void()> hook;
    {
      std::lock_guard lock(readerHookMutex());
      hook = readerHook();
    }
    if (hook) hook();
  }
  return readers;
}

void setSameStateReaderHookForTesting(std::function<void()> hook) {
  std::lock_guard lock(readerHookMutex());
  readerHook() = std::move(hook);
}

}  // namespace carvelo
