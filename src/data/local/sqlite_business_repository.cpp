#include "data/local/sqlite_business_repository.h"

#include "core/support/errors.h"
#include "data/auth/offline_grant_exception.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/untrusted_database.h"
#include "data/local/worker_futures.h"
#include "data/local/workspace_write_transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

// The device id of a database that an earlier operation provisioned for
// this shop; the connection is closed on every path.
QString provisionedDeviceId(const QString& path, const QString& shopId) {
  LocalDatabase database = LocalDatabase::open(path);
  const std::optional<QString> shop = database.metadata(QStringLiteral("shopId"));
  const std::optional<QString> device = database.metadata(QStringLiteral("deviceId"));
  if (shop != shopId || !device) {
    throw StateError(QStringLiteral("Provision the persistent workspace before authorization."));
  }
  return *device;
}

bool passesIntegrityCheck(sqlite::Connection& connection) {
  {
    auto version = connection.prepare("PRAGMA user_version");
    if (!version.step() || version.columnInt64(0) > LocalDatabase::kSchemaVersion) return false;
  }
  {
    auto quick = connection.prepare("PRAGMA quick_check");
    if (!quick.step() || quick.columnCount() != 1 || quick.columnText(0) != QLatin1String("ok")) return false;
    if (quick.step()) return false;
  }
  return !connection.prepare("PRAGMA foreign_key_check").step();
}

bool pathTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Written under a temporary name and renamed into place only when complete,
// so a failed copy leaves no destination behind.
void writeRestoredCopy(sqlite::Connection& source, const QString& destination) {
  const QString temporary =
      destination + QStringLiteral(".restoring-") + QUuid::createUuid().toString(QUuid::Id128);
  try {
    source.copyTo(temporary);
    if (!QFile::rename(temporary, destination)) {
      throw StateError(QStringLiteral("A valid source and unused recovery destination are required."));
    }
  } catch (...) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(temporary + QLatin1String(suffix));
    throw;
  }
}

}  // namespace

SqliteBusinessRepository::SqliteBusinessRepository(QString path, LocalWorkspace workspace, Options options)
    : path_(std::move(path)), workspace_(std::move(workspace)), options_(std::move(options)) {}

QFuture<SnapshotPtr> SqliteBusinessRepository::loadDashboard() { return run(std::nullopt); }

QFuture<SnapshotPtr> SqliteBusinessRepository::resetDemoData() {
  return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(
      QStringLiteral("Reset Demo Data is unavailable for a SQLite workspace. Production data is never reset."))));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::registerMedicine(const RegisterMedicineCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::editMedicine(const EditMedicineCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::addBatch(const AddBatchCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::runMedicineOperation(const MedicineOperation& operation) {
  return std::visit([this, &operation](const auto& command) { return run(LocalCommand(command), operation.key); },
                    operation.command);
}

QFuture<SnapshotPtr> SqliteBusinessRepository::confirmSale(const CreateSaleCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::confirmPurchase(const CreatePurchaseCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::adjustStock(const AdjustStockCommand& command) {
  return run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::executeLedger(const LedgerCommand& command) {
  return run(LocalCommand(command));
}

QFuture<void> SqliteBusinessRepository::backup(const QString& destination) {
  return inWorker<void>([path = path_, destination] {
    LocalDatabase database = LocalDatabase::open(path);
    database.backup(destination);
  });
}

QFuture<std::map<QString, std::int64_t>> SqliteBusinessRepository::syncSummary() const {
  return inWorker<std::map<QString, std::int64_t>>([path = path_] {
    LocalDatabase database = LocalDatabase::open(path);
    sqlite::Statement statement = database.connection().prepare(
        "SELECT state,count(*) AS count FROM outbox GROUP BY state");
    std::map<QString, std::int64_t> counts;
    while (statement.step()) counts[statement.columnText(0)] = statement.columnInt64(1);
    return counts;
  });
}

QFuture<SnapshotPtr> SqliteBusinessRepository::run(std::optional<LocalCommand> command, std::optional<QString> key) {
  DateTime now;
  try {
    now = options_.clock();
  } catch (...) {
    return failedFuture<SnapshotPtr>(std::current_exception());
  }
  if (!options_.authorizedWorkspace || !command) {
    // Without an authorization a viewer may only read, so every write is
    // refused inside the transaction.
    return inWorker<SnapshotPtr>([path = path_, workspace = workspace_, now, command = std::move(command), key] {
      return WorkspaceWriteTransaction::execute(path, workspace, now, command, key);
    });
  }
  return runAuthorized(std::move(*command), std::move(key), now);
}

QFuture<SnapshotPtr> SqliteBusinessRepository::runAuthorized(LocalCommand command, std::optional<QString> key,
                                                             DateTime now) {
  struct Binding {
    QString type;
    QString deviceId;
  };
  // Copies only: a pending operation outlives nothing of the repository.
  const std::shared_ptr<AuthorizedWorkspace> authorized = options_.authorizedWorkspace;
  const QString path = path_;
  const LocalWorkspace workspace = workspace_;
  WorkspaceWriteOptions writeOptions;
  writeOptions.checkHostedWrite = options_.writeGuard;
  writeOptions.replicaRegistry = options_.replicaRegistry;
  writeOptions.translator = options_.translator;

  return inWorker<Binding>([command, path, workspace, guard = options_.writeGuard] {
           const QString type = QString::fromStdString(encodeLocalCommand(command).at("type").get<std::string>());
           const QString deviceId = provisionedDeviceId(path, workspace.shopId);
           if (guard) guard(deviceId);
           return Binding{type, deviceId};
         })
      .then([authorized, workspace](const Binding& binding) {
        return authorized->authorize(binding.type, workspace.actorId, binding.deviceId, workspace.shopId);
      })
      .unwrap()
      .then([authorized, path, workspace, now, command, key, writeOptions](CommandAuthorizationPtr authorization) {
        WorkspaceWriteOptions options = writeOptions;
        options.authorization = std::move(authorization);
        return inWorker<SnapshotPtr>([path, workspace, now, command, key, options] {
                 return WorkspaceWriteTransaction::execute(path, workspace, now, command, key, options);
               })
            .then([authorized](QFuture<SnapshotPtr> written) -> QFuture<SnapshotPtr> {
              try {
                written.result();
                return written;
              } catch (const OfflineGrantException&) {
                // The next write must ask for a fresh grant.
                const std::exception_ptr denial = std::current_exception();
                return authorized->discardCachedGrant().then([denial]() -> SnapshotPtr {
                  std::rethrow_exception(denial);
                });
              }
            })
            .unwrap();
      })
      .unwrap();
}

QFuture<void> restoreLocalBackup(const QString& source, const QString& destination) {
  return inWorker<void>([source, destination] {
    if (!QFileInfo(source).isFile() || pathTaken(destination)) {
      throw StateError(QStringLiteral("A valid source and unused recovery destination are required."));
    }
    sqlite::Connection connection = openUntrustedReadOnly(source);
    if (!passesIntegrityCheck(connection)) {
      throw StateError(QStringLiteral("Backup integrity/schema check failed."));
    }
    writeRestoredCopy(connection, destination);
  });
}

}  // namespace carvelo
