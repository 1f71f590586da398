/*
 * Runs repository calls against one workspace database file on background workers and answers with
 * futures. A write becomes a LocalCommand passed to Ways::run, and a read passes none. From there
 * it goes straight into WorkspaceWriteTransaction, through an authorization first, or through the
 * hosted path, which journals it, attempts a sync and reads back the service's answer. Ways
 * carries copies of the path, workspace and options through these chains, so no step reaches back
 * into the repository. Draft lookups, confirmations and the outbox summary open the database
 * themselves, and restoring a backup works on files alone.
 */
#include "data/local/sqlite_business_repository.h"

#include "core/async/futures.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/errors.h"
#include "data/auth/offline_grant_exception.h"
#include "data/local/hosted_confirmation_states.h"
#include "data/local/hosted_sale_drafts.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/untrusted_database.h"
#include "data/local/worker_futures.h"
#include "data/local/workspace_write_transaction.h"
#include "ledger_wire/offline_actions.h"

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
  // An absent shopId compares unequal to any shop, so a database that was never provisioned is
  // refused just like one of another shop. A matching shop without a device id is refused too.
  if (shop != shopId || !device) {
    throw StateError(QStringLiteral("Provision the persistent workspace before authorization."));
  }
  return *device;
}

QString deviceIdOf(LocalDatabase& database) {
  const std::optional<QString> device = database.metadata(QStringLiteral("deviceId"));
  if (!device) throw StateError(QStringLiteral("Workspace device identity is missing."));
  return *device;
}

// The device id of a database provisioned for this shop, for the
// server-confirmed way; the connection is closed on every path.
QString hostedDeviceId(const QString& path, const QString& shopId) {
  LocalDatabase database = LocalDatabase::open(path);
  // A missing shopId also counts as another shop here, because an empty optional never equals a
  // string. The missing device id gets its own error from deviceIdOf.
  if (database.metadata(QStringLiteral("shopId")) != shopId) {
    throw StateError(QStringLiteral("Workspace belongs to another shop."));
  }
  return deviceIdOf(database);
}

// The shop's offline actions, which a hosted workspace still authorizes and projects itself: exactly those the
// service decides as projected.
bool isOfflineAction(const HostedWriteSession& session, const QString& type) {
  // Both must agree: a type the wire rules allow offline still goes to the service when this
  // session does not take it offline.
  return wire::mayTakeOffline(type) && session.takesOffline(type);
}

// Encodes the whole command just to read its type, so it can throw for a command that does not
// encode. Callers run it inside a try block or a worker, which turns that into a failed future.
QString envelopeType(const LocalCommand& command) {
  return QString::fromStdString(wire::encodeLocalCommand(command).at("type").get<std::string>());
}

QString randomUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Completes when the sync attempt is over, whatever became of it.
QFuture<void> settledSync(const std::shared_ptr<const HostedWriteSession>& session) {
  if (!session) return QtFuture::makeReadyFuture();
  QFuture<void> attempt;
  try {
    attempt = session->syncAfterWrite();
  } catch (...) {
    // A throw before any future exists counts as a finished attempt, like a future that fails
    // later.
    return QtFuture::makeReadyFuture();
  }
  // Taking the future itself as the parameter makes the continuation run after a failure as well,
  // and leaving it unread drops the exception. Cancellation skips that continuation, so onCanceled
  // turns it into normal completion. Without both, a failed sync would hide the stored state that
  // confirmed() reads next.
  return attempt.then([](QFuture<void>) {}).onCanceled([] {});
}

bool passesIntegrityCheck(sqlite::Connection& connection) {
  {
    // A file at kSchemaVersion or below passes. One version above it fails at once, before the
    // slower scans.
    auto version = connection.prepare("PRAGMA user_version");
    if (!version.step() || version.columnInt64(0) > LocalDatabase::kSchemaVersion) return false;
  }
  {
    auto quick = connection.prepare("PRAGMA quick_check");
    // SQLite answers a healthy file with the single row "ok" and otherwise with rows describing
    // problems, so the text is compared and a second row also fails the check.
    if (!quick.step() || quick.columnCount() != 1 || quick.columnText(0) != QLatin1String("ok")) return false;
    if (quick.step()) return false;
  }
  return !connection.prepare("PRAGMA foreign_key_check").step();
}

bool pathTaken(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links and is false for a link whose target is gone. The second test makes
  // such a dangling link count as taken.
  return info.exists() || info.isSymLink();
}

// Written under a temporary name and renamed into place only when complete,
// so a failed copy leaves no destination behind.
void writeRestoredCopy(sqlite::Connection& source, const QString& destination) {
  // The temporary file sits beside the destination, so the rename stays within one directory, and
  // the random id keeps two restores from sharing a name.
  const QString temporary = destination + QStringLiteral(".restoring-") + QUuid::createUuid().toString(QUuid::Id128);
  try {
    source.copyTo(temporary);
    // QFile::rename does not overwrite, so a destination created since the earlier check is kept
    // and this restore fails.
    if (!QFile::rename(temporary, destination)) {
      throw StateError(QStringLiteral("A valid source and unused recovery destination are required."));
    }
  } catch (...) {
    // The empty suffix is the copy itself and the others are SQLite's side files. Removing one
    // that does not exist merely returns false, so the original error is what gets rethrown.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(temporary + QLatin1String(suffix));
    throw;
  }
}

}  // namespace

// The ways an operation runs, over copies of what the repository holds, so
// that a pending operation outlives nothing of it.
struct SqliteBusinessRepository::Ways {
  QString path;
  LocalWorkspace workspace;
  // The shared pointers inside keep the session and authorization objects alive while an operation
  // is pending.
  Options options;

  // `key` replaces the command's own operation key.
  QFuture<SnapshotPtr> run(std::optional<LocalCommand> command, std::optional<QString> key = std::nullopt,
                           bool draftOnly = false) const {
    // Read once before a route is chosen, so the steps of a write share one time. A clock that
    // throws gives a failed future rather than an exception at the call.
    DateTime now;
    try {
      now = options.clock();
    } catch (...) {
      return failedFuture<SnapshotPtr>(std::current_exception());
    }
    // Drafts leave before the authorization test below, so runHosted checks for a confirming
    // session itself. A draft call must carry a command, since the optional is dereferenced
    // unchecked.
    if (draftOnly) return runHosted(std::move(*command), std::move(key), now, true);
    // Reads take this route even when an authorization is present, because they have no command to
    // authorize.
    if (!options.authorizedWorkspace || !command) {
      // Without an authorization a viewer may only read, so every write is
      // refused inside the transaction.
      return inWorker<SnapshotPtr>([path = path, workspace = workspace, now, command = std::move(command), key] {
        return WorkspaceWriteTransaction::execute(path, workspace, now, command, key);
      });
    }
    if (options.confirmsWrites()) {
      QString type;
      try {
        type = envelopeType(*command);
      } catch (...) {
        return failedFuture<SnapshotPtr>(std::current_exception());
      }
      // An offline action falls through to runAuthorized even in a confirming session; any other
      // type waits for the service.
      if (!isOfflineAction(*options.hostedSession, type))
        return runHosted(std::move(*command), std::move(key), now, false);
    }
    return runAuthorized(std::move(*command), std::move(key), now);
  }

  // The options common to authorized and hosted writes. The authorization is added later, once it
  // has been obtained, and checkHostedWrite stays unset without a session.
  WorkspaceWriteOptions writeOptions() const {
    WorkspaceWriteOptions write;
    if (options.hostedSession) {
      write.checkHostedWrite = [session = options.hostedSession](const QString& deviceId) {
        session->checkWrite(deviceId);
      };
    }
    write.replicaRegistry = options.replicaRegistry;
    write.translator = options.translator;
    return write;
  }

  QFuture<SnapshotPtr> runAuthorized(LocalCommand command, std::optional<QString> key, DateTime now) const {
    struct Binding {
      QString type;
      QString deviceId;
    };
    const std::shared_ptr<AuthorizedWorkspace> authorized = options.authorizedWorkspace;
    // Opening the file happens on a worker. The session check comes before authorize() is called,
    // so a device the session refuses never gets as far as asking for an authorization.
    QFuture<Binding> bound =
        inWorker<Binding>([command, path = path, workspace = workspace, session = options.hostedSession] {
          const QString type = envelopeType(command);
          const QString deviceId = provisionedDeviceId(path, workspace.shopId);
          if (session) session->checkWrite(deviceId);
          return Binding{type, deviceId};
        });
    QFuture<CommandAuthorizationPtr> permitted =
        andThen(bound, [authorized, workspace = workspace](const Binding& binding) {
          return authorized->authorize(binding.type, workspace.actorId, binding.deviceId, workspace.shopId);
        });
    return andThen(permitted, [authorized, path = path, workspace = workspace, now, command, key,
                               writeOptions = writeOptions()](CommandAuthorizationPtr authorization) {
      // The captured options are const inside this lambda, so the authorization goes into a copy.
      WorkspaceWriteOptions options = writeOptions;
      options.authorization = std::move(authorization);
      QFuture<SnapshotPtr> written = inWorker<SnapshotPtr>([path, workspace, now, command, key, options] {
        return WorkspaceWriteTransaction::execute(path, workspace, now, command, key, options);
      });
      return orElse(written, [authorized](std::exception_ptr failure) -> QFuture<SnapshotPtr> {
        // Other failures leave the cached grant in place. After a grant failure the discard runs
        // first and the original exception is then rethrown, so the caller still learns why the
        // write failed.
        if (!failedWith<OfflineGrantException>(failure)) return failedFuture<SnapshotPtr>(failure);
        // The next write must ask for a fresh grant.
        return andThen(authorized->discardCachedGrant(),
                       [failure]() -> SnapshotPtr { std::rethrow_exception(failure); });
      });
    });
  }

  // Journals the write for the service, syncs, and answers what the service
  // made of it; a draft is only stored. The operation stays journalled on
  // every failure after its commit, so a retry of the same command is a
  // replay.
  QFuture<SnapshotPtr> runHosted(LocalCommand command, std::optional<QString> givenKey, DateTime now,
                                 bool draftOnly) const {
    // Drafts arrive here without an earlier check. This also guarantees that hostedSession is set,
    // which the code below dereferences.
    if (!options.confirmsWrites()) {
      return failedFuture<SnapshotPtr>(
          std::make_exception_ptr(StateError(QStringLiteral("Hosted authorization required."))));
    }
    struct Identity {
      QString deviceId;
      QString key;
    };
    WorkspaceWriteOptions write = writeOptions();
    write.serverConfirmed = true;
    write.draftOnly = draftOnly;
    const Ways self = *this;
    // The key is settled before journalling because the confirmation is later looked up by it. A
    // given key wins, then the command's own, then a random one; a command with neither therefore
    // becomes a new operation on each run.
    QFuture<Identity> identified = inWorker<Identity>([path = path, shopId = workspace.shopId, command, givenKey] {
      const QString deviceId = hostedDeviceId(path, shopId);
      // A medicine form keeps its own key, so a retry is the same operation.
      const std::optional<QString> key = givenKey ? givenKey : wire::commandIdempotencyKey(command);
      return Identity{deviceId, key ? *key : randomUuid()};
    });
    return andThen(identified, [self, command, now, write, draftOnly](const Identity& identity) {
      QFuture<CommandAuthorizationPtr> permitted =
          self.options.hostedSession->authorizeConfirmedWrite(identity.deviceId);
      QFuture<SnapshotPtr> journalled =
          andThen(permitted, [self, command, now, write, identity](CommandAuthorizationPtr authorization) {
            WorkspaceWriteOptions options = write;
            options.authorization = std::move(authorization);
            return inWorker<SnapshotPtr>([self, command, now, key = identity.key, options] {
              return WorkspaceWriteTransaction::execute(self.path, self.workspace, now, command, key, options);
            });
          });
      return andThen(journalled, [self, identity, draftOnly](SnapshotPtr stored) -> QFuture<SnapshotPtr> {
        // A draft ends with the snapshot from its transaction: no sync is attempted and no
        // confirmation is read.
        if (draftOnly) return readyFuture(std::move(stored));
        // The operation id joins device and key, so device "d1" with key "k1" is looked up as
        // "d1:k1". It must match the id under which the write was journalled.
        return self.confirmed(identity.deviceId + QLatin1Char(':') + identity.key);
      });
    });
  }

  // After one sync attempt: a fresh read when the service confirmed the
  // operation, else ServerConfirmationException with its state and, when
  // rejected, its cause.
  QFuture<SnapshotPtr> confirmed(const QString& operationId) const {
    const Ways self = *this;
    // The stored state decides the outcome, not the sync attempt, whose failure settledSync has
    // already dropped.
    QFuture<OperationConfirmation> answer = andThen(settledSync(options.hostedSession), [path = path, operationId] {
      return inWorker<OperationConfirmation>([path, operationId] {
        LocalDatabase database = LocalDatabase::open(path);
        return readConfirmation(database, operationId);
      });
    });
    return andThen(answer, [self](const OperationConfirmation& confirmation) {
      // Every state except confirmed ends in the exception, including one that a failed sync left
      // unchanged.
      if (confirmation.state != ConfirmationState::confirmed) {
        throw ServerConfirmationException(confirmation.state, confirmation.cause);
      }
      // The snapshot from journalling predates the sync, so the answer comes from a new read.
      return self.run(std::nullopt);
    });
  }
};

SqliteBusinessRepository::SqliteBusinessRepository(QString path, LocalWorkspace workspace, Options options)
    : path_(std::move(path)), workspace_(std::move(workspace)), options_(std::move(options)) {}

SqliteBusinessRepository::Ways SqliteBusinessRepository::ways() const { return Ways{path_, workspace_, options_}; }

QFuture<SnapshotPtr> SqliteBusinessRepository::loadDashboard() { return ways().run(std::nullopt); }

QFuture<SnapshotPtr> SqliteBusinessRepository::resetDemoData() {
  return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(
      QStringLiteral("Reset Demo Data is unavailable for a SQLite workspace. Production data is never reset."))));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::registerMedicine(const RegisterMedicineCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::editMedicine(const EditMedicineCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::addBatch(const AddBatchCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::runMedicineOperation(const MedicineOperation& operation) {
  // The visit finishes before this call returns, so capturing the operation by reference is fine;
  // run() receives its own copies of the command and key.
  return std::visit(
      [this, &operation](const auto& command) { return ways().run(LocalCommand(command), operation.key); },
      operation.command);
}

QFuture<SnapshotPtr> SqliteBusinessRepository::confirmSale(const CreateSaleCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::confirmPurchase(const CreatePurchaseCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::adjustStock(const AdjustStockCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::executeLedger(const LedgerCommand& command) {
  return ways().run(LocalCommand(command));
}

QFuture<SnapshotPtr> SqliteBusinessRepository::saveSaleDraft(const CreateSaleCommand& command) {
  return ways().run(LocalCommand(command), std::nullopt, true);
}

QFuture<QList<HostedConfirmation>> SqliteBusinessRepository::hostedConfirmations() {
  if (!confirmsHostedWrites()) return readyFuture(QList<HostedConfirmation>());
  return inWorker<QList<HostedConfirmation>>([path = path_, actorId = workspace_.actorId] {
    LocalDatabase database = LocalDatabase::openForThisThread(path);
    // The list is narrowed to this actor and to the device id stored in the file.
    return readHostedConfirmations(database, actorId, deviceIdOf(database));
  });
}

QFuture<SnapshotPtr> SqliteBusinessRepository::submitSaleDraft(const QString& draftId) {
  const Ways self = ways();
  QFuture<CreateSaleCommand> draft = inWorker<CreateSaleCommand>([path = path_, draftId, actorId = workspace_.actorId] {
    LocalDatabase database = LocalDatabase::open(path);
    return readSaleDraft(database, draftId, actorId);
  });
  // The stored draft is submitted as an ordinary sale, so it takes the same route as confirmSale.
  // `self` was copied up front, so the repository may be gone by now.
  return andThen(draft, [self](const CreateSaleCommand& sale) { return self.run(LocalCommand(sale)); });
}

QFuture<SnapshotPtr> SqliteBusinessRepository::redraftRejectedSale(const QString& id) {
  const Ways self = ways();
  QFuture<CreateSaleCommand> copy = inWorker<CreateSaleCommand>([path = path_, id, actorId = workspace_.actorId] {
    LocalDatabase database = LocalDatabase::open(path);
    // A new key: the copy is a new operation, the rejected one stays.
    return saleFromBody(rejectedSalePayload(database, id, actorId), randomUuid());
  });
  // The rebuilt sale is only stored as a draft; sending it takes a separate submitSaleDraft call.
  return andThen(copy,
                 [self](const CreateSaleCommand& sale) { return self.run(LocalCommand(sale), std::nullopt, true); });
}

QFuture<CreateSaleCommand> SqliteBusinessRepository::saleDraft(const QString& draftId) {
  return inWorker<CreateSaleCommand>([path = path_, draftId, actorId = workspace_.actorId] {
    LocalDatabase database = LocalDatabase::open(path);
    return readSaleDraft(database, draftId, actorId);
  });
}

QFuture<void> SqliteBusinessRepository::discardSaleDraft(const QString& draftId) {
  return inWorker<void>([path = path_, draftId, actorId = workspace_.actorId] {
    LocalDatabase database = LocalDatabase::open(path);
    // The qualifier selects the free function; the bare name would find this member instead.
    carvelo::discardSaleDraft(database, draftId, actorId);
  });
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
    // A state without rows is absent from the map rather than zero, and an empty outbox gives an
    // empty map.
    sqlite::Statement statement =
        database.connection().prepare("SELECT state,count(*) AS count FROM outbox GROUP BY state");
    std::map<QString, std::int64_t> counts;
    while (statement.step()) counts[statement.columnText(0)] = statement.columnInt64(1);
    return counts;
  });
}

QFuture<void> restoreLocalBackup(const QString& source, const QString& destination) {
  return inWorker<void>([source, destination] {
    if (!QFileInfo(source).isFile() || pathTaken(destination)) {
      throw StateError(QStringLiteral("A valid source and unused recovery destination are required."));
    }
    // The check and the copy use the same connection, so the source path is not opened again
    // between them.
    sqlite::Connection connection = openUntrustedReadOnly(source);
    if (!passesIntegrityCheck(connection)) {
      throw StateError(QStringLiteral("Backup integrity/schema check failed."));
    }
    writeRestoredCopy(connection, destination);
  });
}

}  // namespace carvelo
