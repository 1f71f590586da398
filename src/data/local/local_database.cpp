#include "data/local/local_database.h"

#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "data/local/workspace_schema.h"
#include "data/snapshot_record_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace carvelo {

namespace {

const QString kMemoryPath = QStringLiteral(":memory:");

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const QString&)>& copyHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

// The table's own fixed name, so that caller text never reaches SQL.
const char* recordTableName(const QString& table) {
  for (const char* name : LocalDatabase::recordTables()) {
    if (table == QLatin1String(name)) return name;
  }
  throw ArgumentError(QStringLiteral("Unknown record table."));
}

// Inserts a record, or replaces the body of the stored one when it differs,
// keeping its first ordinal.
std::string upsertRecordSql(const QString& table) {
  return "INSERT INTO " + std::string(recordTableName(table)) +
         "(id,ordinal,body) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET body=excluded.body WHERE body <> excluded.body";
}

bool sameInteger(const Json& a, const Json& b) {
  // Mixed signed and unsigned storage must not wrap around.
  if (a.is_number_unsigned() && b.is_number_unsigned()) {
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.is_number_unsigned() || b.is_number_unsigned()) {
    const Json& unsignedValue = a.is_number_unsigned() ? a : b;
    const Json& signedValue = a.is_number_unsigned() ? b : a;
    const auto s = signedValue.get<std::int64_t>();
    return s >= 0 && static_cast<std::uint64_t>(s) == unsignedValue.get<std::uint64_t>();
  }
  return a.get<std::int64_t>() == b.get<std::int64_t>();
}

// Copies the file as it is before this migration: to a temporary name first,
// renamed into place only when complete, so a failed copy leaves no file
// that a later open would take for a finished one.
void writePreMigrationCopy(const QString& path) {
  const QString copyPath = LocalDatabase::preMigrationCopyPath(path);
  if (QFileInfo::exists(copyPath)) return;
  const QString temporaryPath = copyPath + QStringLiteral(".tmp");
  // Opens of one file are serialised by the write lock, so a file here is
  // the remainder of an interrupted attempt.
  QFile::remove(temporaryPath);
  try {
    {
      // Read-only VACUUM INTO fails on tables with CHECK constraints and
      // generated columns in SQLite 3.40, so the copy uses the backup API.
      auto source = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
      source.exec("PRAGMA busy_timeout = 10000");
      source.copyTo(temporaryPath);
    }
    std::function<void(const QString&)> hook;
    {
      std::lock_guard lock(hookMutex());
      hook = copyHook();
    }
    if (hook) hook(temporaryPath);
    if (!QFile::rename(temporaryPath, copyPath)) {
      throw StateError(QStringLiteral("Pre-migration copy could not be written."));
    }
  } catch (...) {
    QFile::remove(temporaryPath);
    throw;
  }
}

bool canWrite(const QString& file) { return ::access(QFile::encodeName(file).constData(), W_OK) == 0; }

// Whether a file in a folder that cannot be written is read as it stands:
// when no log is beside it. A log another program left (or keeps open) is
// used as usual when it can be written, SQLite then making no file; one
// that cannot be written holds changes that would go unseen.
bool readAsItStands(const QString& path) {
  const QString log = path + QStringLiteral("-wal");
  const QString sharedMemory = path + QStringLiteral("-shm");
  if (!QFileInfo::exists(log) && !QFileInfo::exists(sharedMemory)) return true;
  if (canWrite(log) && canWrite(sharedMemory)) return false;
  throw UnwritableWorkspaceError(path, QStringLiteral("take in the changes held in its log files"));
}

// Opened as immutable: SQLite neither makes nor reads a log or shared memory.
sqlite::Connection openAsItStands(const QString& path, int flags) {
  if (!QFileInfo::exists(path)) throw UnwritableWorkspaceError(path, QStringLiteral("be created"));
  QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  uri.setQuery(QStringLiteral("immutable=1"));
  return sqlite::Connection::open(uri.toString(QUrl::FullyEncoded),
                                  sqlite::Connection::kReadOnly | SQLITE_OPEN_URI | (flags & SQLITE_OPEN_NOMUTEX));
}

}  // namespace

bool isInUnwritableFolder(const QString& path) {
  if (::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK | X_OK) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

UnwritableWorkspaceError::UnwritableWorkspaceError(const QString& path, const QString& change)
    : StateError(QStringLiteral("The workspace %1 cannot be shown: it must first %2, and CARVELO cannot write in its "
                                "folder.")
                     .arg(path, change)) {}

const std::array<const char*, 15>& LocalDatabase::recordTables() {
  static const std::array<const char*, 15> tables = {"supplier", "party",         "medicine",        "batch",
                                                     "sale",     "purchase",      "sale_line",       "purchase_line",
                                                     "receipt",  "expense",       "opening_stock",   "movement",
                                                     "payment",  "return_record", "expense_reversal"};
  return tables;
}

bool LocalDatabase::isRecordTable(const QString& table) {
  for (const char* name : recordTables()) {
    if (table == QLatin1String(name)) return true;
  }
  return false;
}

QString LocalDatabase::preMigrationCopyPath(const QString& path) {
  return path + QStringLiteral(".before-v%1.sqlite").arg(kSchemaVersion);
}

LocalDatabase LocalDatabase::open(const QString& path) { return openWith(path, sqlite::Connection::kReadWriteCreate); }

LocalDatabase LocalDatabase::openForThisThread(const QString& path) {
  return openWith(path, sqlite::Connection::kReadWriteCreate | SQLITE_OPEN_NOMUTEX);
}

LocalDatabase LocalDatabase::openWith(const QString& path, int flags) {
  const bool readOnly = path != kMemoryPath && isInUnwritableFolder(path) && readAsItStands(path);
  // Whatever fails below, the connection closes with the object that holds it.
  LocalDatabase database(readOnly ? openAsItStands(path, flags) : sqlite::Connection::open(path, flags));
  database.readOnly_ = readOnly;
  auto& connection = database.connection_;
  connection.exec("PRAGMA busy_timeout = 10000");
  connection.exec("PRAGMA foreign_keys = ON");
  connection.exec("PRAGMA journal_mode = WAL");
  connection.exec("PRAGMA synchronous = FULL");
  registerSearchKeyFunctions(connection);
  // A current file needs no lock: reads never wait for a writer. Only an
  // older or new file takes the write lock to be brought up to date.
  const std::int64_t version = database.schemaVersion();
  if (version > kSchemaVersion) throw StateError(QStringLiteral("Incompatible database schema."));
  if (version < kSchemaVersion) {
    if (readOnly) throw UnwritableWorkspaceError(path, QStringLiteral("be updated for this version"));
    database.migrate(path);
  }
  return database;
}

std::int64_t LocalDatabase::schemaVersion() {
  auto query = connection_.prepare("PRAGMA user_version");
  query.step();
  return query.columnInt64(0);
}

void LocalDatabase::migrate(const QString& path) {
  connection_.exec("BEGIN IMMEDIATE");
  try {
    // Another connection may have migrated while this one waited for the lock.
    const std::int64_t version = schemaVersion();
    if (version > kSchemaVersion) throw StateError(QStringLiteral("Incompatible database schema."));
    if (version >= 1 && version < kSchemaVersion && path != kMemoryPath) writePreMigrationCopy(path);
    for (int step = workspace_schema::kFirstStep; step <= kSchemaVersion; ++step) {
      if (version < step) workspace_schema::runStep(connection_, step);
    }
    // The whole-file check runs once, after the file changed shape.
    if (version != kSchemaVersion && connection_.prepare("PRAGMA foreign_key_check").step()) {
      throw StateError(QStringLiteral("Foreign-key validation failed; migration rolled back."));
    }
    if (version != kSchemaVersion) {
      connection_.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    }
    connection_.exec("COMMIT");
  } catch (...) {
    // The original failure is what the caller needs to see.
    if (connection_.inTransaction()) {
      try {
        connection_.exec("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

std::optional<QString> LocalDatabase::metadata(const QString& key) {
  auto query = connection_.prepare("SELECT value FROM metadata WHERE key = ?");
  query.bind(1, key);
  if (!query.step()) return std::nullopt;
  return query.columnText(0);
}

void LocalDatabase::setMetadata(const QString& key, const QString& value) {
  connection_.prepare("INSERT INTO metadata(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

std::vector<Json> LocalDatabase::records(const QString& table) {
  const std::string name = recordTableName(table);
  auto query = connection_.prepare(("SELECT body FROM " + name + " ORDER BY ordinal,id").c_str());
  std::vector<Json> result;
  while (query.step()) {
    Json body = parseStoredRecordBody(query.columnUtf8View(0));
    if (!body.is_object()) throw TypeError(QStringLiteral("Stored record body is not a JSON object."));
    result.push_back(std::move(body));
  }
  return result;
}

void LocalDatabase::put(const QString& table, const QString& id, const Json& record, std::int64_t ordinal) {
  RecordWriter(*this, table).put(id, record, ordinal);
}

void LocalDatabase::put(const QString& table, const QString& id, const Json& record, std::int64_t ordinal,
                        const Json* stored) {
  if (stored && sameJson(*stored, record)) return;
  sqlite::Statement upsert = connection_.prepare(upsertRecordSql(table).c_str());
  upsert.bind(1, id).bind(2, ordinal).bindUtf8(3, record.dump());
  upsert.run();
}

LocalDatabase::RecordWriter::RecordWriter(LocalDatabase& database, const QString& table)
    : stored_(database.connection_.prepare(
          ("SELECT body FROM " + std::string(recordTableName(table)) + " WHERE id=?").c_str())),
      upsert_(database.connection_.prepare(upsertRecordSql(table).c_str())) {}

void LocalDatabase::RecordWriter::put(const QString& id, const Json& record, std::int64_t ordinal) {
  const std::string text = record.dump();
  stored_.reset();
  stored_.bind(1, id);
  if (stored_.step()) {
    // A body this side cannot read counts as different and is replaced.
    std::optional<Json> body;
    try {
      body = parseJson(stored_.columnUtf8View(0));
    } catch (const FormatError&) {
    }
    stored_.reset();
    if (body && sameJson(*body, record)) return;
  }
  stored_.reset();
  upsert_.reset();
  upsert_.bind(1, id).bind(2, ordinal).bindUtf8(3, text);
  upsert_.run();
}

bool LocalDatabase::sameJson(const Json& a, const Json& b) {
  if (a.is_object()) {
    if (!b.is_object() || a.size() != b.size()) return false;
    for (auto member = a.begin(); member != a.end(); ++member) {
      const auto other = b.find(member.key());
      if (other == b.end() || !sameJson(member.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (!b.is_array() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number()) {
    if (!b.is_number() || a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    return sameInteger(a, b);
  }
  return a == b;
}

void LocalDatabase::backup(const QString& destination) {
  if (QFileInfo::exists(destination)) throw StateError(QStringLiteral("Backup destination already exists."));
  connection_.prepare("VACUUM INTO ?").bind(1, destination).run();
}

void registerSearchKeyFunctions(sqlite::Connection& connection) {
  connection.createFunction("inventory_key", 1, SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                            [](const sqlite::FunctionArguments& arguments) -> sqlite::Value {
                              if (arguments.type(0) != SQLITE_TEXT) {
                                throw ArgumentError(QStringLiteral("inventory_key expects a text."));
                              }
                              return medicineSearchKey(arguments.text(0));
                            });
  connection.createCollation("inventory_text", [](std::string_view a, std::string_view b) {
    // UTF-8 byte order differs from UTF-16 code-unit order above U+FFFF.
    const QString left = QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
    const QString right = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
    const int order = QString::compare(left, right, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  });
}

void setPreMigrationCopyHookForTesting(std::function<void(const QString& temporaryPath)> hook) {
  std::lock_guard lock(hookMutex());
  copyHook() = std::move(hook);
}

}  // namespace carvelo
