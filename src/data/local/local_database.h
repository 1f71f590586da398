#pragma once

#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_schema.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace carvelo {

// One open connection to a workspace database file, at the current schema
// version once `open` returns. Used by one thread at a time.
class LocalDatabase {
 public:
  static constexpr int kSchemaVersion = workspace_schema::kCurrentVersion;

  // The only tables whose names this class ever puts into SQL text.
  static const std::array<const char*, 15>& recordTables();
  static bool isRecordTable(const QString& table);

  // Opens (creating when absent) read-write, applies the connection
  // options, registers the search-key function and collation, and brings
  // an older file to the current version under the write lock, copying it
  // first; a current file is opened without taking any lock. On any
  // failure nothing stays open and the failure is raised again.
  // In a folder that cannot be written (isInUnwritableFolder) the file is
  // only read, as it stands, and every write on it is refused;
  // UnwritableWorkspaceError when it would first have to change.
  static LocalDatabase open(const QString& path);
  // The same for a connection that only the calling thread ever uses, with
  // every statement ended on it: SQLite then takes no lock per call, which
  // long listings feel.
  static LocalDatabase openForThisThread(const QString& path);

  LocalDatabase(LocalDatabase&&) noexcept = default;
  LocalDatabase& operator=(LocalDatabase&&) noexcept = default;
  ~LocalDatabase() = default;

  std::optional<QString> metadata(const QString& key);
  void setMetadata(const QString& key, const QString& value);

  // Every body of one record table, by ordinal then id. ArgumentError
  // "Unknown record table." for any other name; TypeError for a body that
  // is not a JSON object.
  std::vector<Json> records(const QString& table);

  // Inserts a new record with `ordinal`; replaces an existing record's body
  // only when its content differs (`sameJson`), keeping its first ordinal.
  void put(const QString& table, const QString& id, const Json& record, std::int64_t ordinal);
  // The same for a caller that has just read the record's stored body in
  // this transaction (`stored`, null for none), without reading it again.
  void put(const QString& table, const QString& id, const Json& record, std::int64_t ordinal, const Json* stored);

  // `put` for many rows of one table, with its statements prepared once.
  class RecordWriter {
   public:
    RecordWriter(LocalDatabase& database, const QString& table);
    void put(const QString& id, const Json& record, std::int64_t ordinal);

   private:
    sqlite::Statement stored_;
    sqlite::Statement upsert_;
  };

  // Member order is ignored; an integer never equals a real.
  static bool sameJson(const Json& a, const Json& b);

  // A compacted, consistent copy of the whole database into a new file.
  // StateError "Backup destination already exists." when the file exists.
  void backup(const QString& destination);

  void close() { connection_.close(); }
  bool isOpen() const { return connection_.isOpen(); }
  // Opened only to read, its folder being unwritable.
  bool isReadOnly() const { return readOnly_; }

  // The open connection, for the transactions and queries of the callers.
  sqlite::Connection& connection() { return connection_; }

  // The pre-migration copy of an older file at `path`.
  static QString preMigrationCopyPath(const QString& path);

 private:
  explicit LocalDatabase(sqlite::Connection connection) : connection_(std::move(connection)) {}
  static LocalDatabase openWith(const QString& path, int flags);
  std::int64_t schemaVersion();
  void migrate(const QString& path);

  sqlite::Connection connection_;
  bool readOnly_ = false;
};

// Whether the folder of `path` exists and no file can be made in it: SQLite
// makes a log and a shared-memory file beside a workspace in WAL mode, even
// to read it.
bool isInUnwritableFolder(const QString& path);

// A workspace in an unwritable folder that cannot be shown as it stands:
// it would first have to `change` ("be created", "be set up on this
// device", ...).
class UnwritableWorkspaceError : public StateError {
 public:
  UnwritableWorkspaceError(const QString& path, const QString& change);
};

// Registers the SQL function `inventory_key` (the medicine search key of a
// text) and the collation `inventory_text` (UTF-16 code-unit order), so SQL
// compares exactly like the in-memory queries.
void registerSearchKeyFunctions(sqlite::Connection& connection);

// Test seam: runs after the pre-migration copy is complete under its
// temporary name and before it is renamed into place; throwing fails the
// copy. An empty function removes the hook.
void setPreMigrationCopyHookForTesting(std::function<void(const QString& temporaryPath)> hook);

}  // namespace carvelo
