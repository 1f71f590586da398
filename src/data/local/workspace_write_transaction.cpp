#include "data/local/workspace_write_transaction.h"

#include "core/codec/snapshot_diff.h"
#include "core/codec/snapshot_relations.h"
#include "core/codec/stored_record_lists.h"
#include "core/engine/apply_command.h"
#include "core/engine/command_texts.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/local/same_state_readers.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/snapshot_seed.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUuid>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

const QString kMemoryDatabasePath = QStringLiteral(":memory:");
const QString kShopZone = QString::fromLatin1(WorkspaceWriteTransaction::kShopTimeZone);

QString newOperationUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

QString jsonText(const Json& value) { return QString::fromStdString(wire::localCommandJsonText(value)); }

// Every workspace is provisioned with the shop's id, zone and a device of its own.
void provision(LocalDatabase& database, const LocalWorkspace& workspace, const DateTime& now,
               const std::function<QString()>& newId) {
  const QString deviceId = newId();
  database.setMetadata(QStringLiteral("shopId"), workspace.shopId);
  database.setMetadata(QStringLiteral("timezone"), kShopZone);
  database.setMetadata(QStringLiteral("deviceId"), deviceId);
  auto& connection = database.connection();
  connection.prepare("INSERT INTO shop(id,timezone,name) VALUES(?,?,?)")
      .bind(1, workspace.shopId)
      .bind(2, kShopZone)
      .bind(3, workspace.shopId)
      .run();
  connection.prepare("INSERT INTO branch(id,shop_id) VALUES(?,?)")
      .bind(1, QStringLiteral("primary"))
      .bind(2, workspace.shopId)
      .run();
  connection.prepare("INSERT INTO device(id,shop_id,actor_id,created_at) VALUES(?,?,?,?)")
      .bind(1, deviceId)
      .bind(2, workspace.shopId)
      .bind(3, workspace.actorId)
      .bind(4, now.toIsoString())
      .run();
}

std::optional<QString> bootstrapStatus(LocalDatabase& database) {
  auto query = database.connection().prepare("SELECT status FROM bootstrap_state WHERE id=1");
  if (!query.step()) return std::nullopt;
  return query.columnText(0);
}

// Captures the sync context; on the server-confirmed way the registry's own
// writes are undone again, whatever the capture did.
std::optional<Json> captureSyncContext(LocalDatabase& database, const WorkspaceWriteOptions& options,
                                       const ReplicaWrite& write) {
  auto& connection = database.connection();
  if (options.serverConfirmed) connection.exec("SAVEPOINT hosted_preview");
  std::optional<Json> context;
  try {
    if (options.replicaRegistry) {
      std::unique_ptr<LedgerReplicaRegistry> registry = options.replicaRegistry(database);
      if (registry) context = registry->capture(write);
    }
  } catch (...) {
    if (options.serverConfirmed) {
      connection.exec("ROLLBACK TO hosted_preview");
      connection.exec("RELEASE hosted_preview");
    }
    throw;
  }
  if (options.serverConfirmed) {
    connection.exec("ROLLBACK TO hosted_preview");
    connection.exec("RELEASE hosted_preview");
  }
  return context;
}

// An operation journalled without a sync context is marked once, so the
// readiness check and the registry read one value instead of every payload.
void markJournalWithoutSyncContext(LocalDatabase& database) {
  const QString key = QString::fromLatin1(replica_metadata::kJournalWithoutSyncContext);
  if (!database.metadata(key)) database.setMetadata(key, QStringLiteral("true"));
}

void insertJournal(LocalDatabase& database, const QString& operationId, const QString& fingerprint, const QString& type,
                   const DateTime& now, const LocalWorkspace& workspace, const QString& deviceId, const Json& payload,
                   bool syncContextCaptured) {
  auto& connection = database.connection();
  const QString at = now.toIsoString();
  connection
      .prepare(
          "INSERT INTO local_operation(id,fingerprint,type,created_at,actor_id,device_id,payload) "
          "VALUES(?,?,?,?,?,?,?)")
      .bind(1, operationId)
      .bind(2, fingerprint)
      .bind(3, type)
      .bind(4, at)
      .bind(5, workspace.actorId)
      .bind(6, deviceId)
      .bind(7, jsonText(payload))
      .run();
  const QString lastError =
      syncContextCaptured
          ? QStringLiteral("V2_TRANSLATION_AVAILABLE: production activation and authorization gates remain in force.")
          : QStringLiteral(
                "LEGACY_BASELINE_REQUIRES_EXPLICIT_MIGRATION: records retained; no cloud baseline inferred.");
  connection.prepare("INSERT INTO outbox(operation_id,shop_id,device_id,state,last_error) VALUES(?,?,?,?,?)")
      .bind(1, operationId)
      .bind(2, workspace.shopId)
      .bind(3, deviceId)
      .bind(4, QStringLiteral("blocked"))
      .bind(5, lastError)
      .run();
  connection.prepare("INSERT INTO audit(operation_id,event_at,actor_id,device_id,action) VALUES(?,?,?,?,?)")
      .bind(1, operationId)
      .bind(2, at)
      .bind(3, workspace.actorId)
      .bind(4, deviceId)
      .bind(5, type)
      .run();
  if (!syncContextCaptured) markJournalWithoutSyncContext(database);
}

// Runs the writes and the commit of a transaction, a broken foreign key
// reported in our words; the transaction stays open for the rollback. The
// keys are checked row by row, not deferred to the commit: the pragma that
// defers them expires every prepared statement of the connection, and each
// write would compile its statements again.
template <typename Write>
void writeCheckingRelations(Write&& write) {
  try {
    write();
  } catch (const sqlite::SqliteError& error) {
    if (error.extendedCode() == SQLITE_CONSTRAINT_FOREIGNKEY) {
      throw StateError(QStringLiteral("Candidate violates database relationships."));
    }
    throw;
  }
}

// Every changed record must read back through the strict codec, and the
// change must keep every relation.
void checkChangedRecords(const DashboardSnapshot& before, const DashboardSnapshot& after, const SnapshotDiff& diff) {
  SnapshotMapper::checkChangedRecords(after, diff);
  validateChangedRelations(before, after, diff);
}

void runGuard(const WorkspaceWriteOptions& options, const QString& deviceId) {
  if (options.checkHostedWrite) options.checkHostedWrite(deviceId);
}

// Refuses a database of another shop or zone; true when the shop is not
// provisioned yet.
bool needsProvisioning(LocalDatabase& database, const LocalWorkspace& workspace) {
  const std::optional<QString> shopId = database.metadata(QStringLiteral("shopId"));
  if (shopId && *shopId != workspace.shopId) {
    throw StateError(QStringLiteral("This database belongs to a different shop."));
  }
  const std::optional<QString> zone = database.metadata(QStringLiteral("timezone"));
  if (zone && *zone != kShopZone) {
    throw StateError(QStringLiteral("Changing shop timezone requires an explicit reporting migration."));
  }
  return !shopId;
}

// The bootstrap status; refused while a bootstrap is unfinished.
std::optional<QString> readyBootstrap(LocalDatabase& database) {
  const std::optional<QString> bootstrap = bootstrapStatus(database);
  if (bootstrap && *bootstrap != QLatin1String("ready")) {
    throw StateError(
        QStringLiteral("Ledger bootstrap is incomplete. Resume recovery before viewing or changing this workspace."));
  }
  return bootstrap;
}

// Connections beside the operation's own that see the state its
// transaction sees, for a read of every row; none when there are none.
using SameStateReaders = std::function<std::vector<sqlite::Connection>()>;

// How many connections beside the operation's own a read of every row uses:
// one for each half of the two longest histories, one for the ledger maps.
// The maps are read whole and sorted before their first entry goes out, so
// on a connection of a lane that does not wait for them.
constexpr std::size_t kReadersBeside = 5;

// The stored snapshot as of `day`: the one this process already decoded
// while the file is unchanged, else a strict read of every row.
SnapshotPtr storedSnapshot(WorkspaceSnapshotCache::Session& session, const DateTime& day,
                           const SameStateReaders& readers) {
  LocalDatabase& database = session.database();
  const std::optional<QString> revision = database.metadata(QString::fromLatin1(SnapshotMapper::kRevisionKey));
  if (SnapshotPtr cached = session.find(revision, day)) return cached;
  // The write lookups need only the records: they are built beside the
  // relation checks of the read, so the first write finds them ready.
  std::function<void(const SnapshotPtr&)> assembled;
  if (revision) assembled = [&session](const SnapshotPtr& read) { session.buildLookupsEarly(read); };
  std::vector<sqlite::Connection> beside;
  try {
    if (readers) beside = readers();
  } catch (const sqlite::SqliteError&) {
    // Connections that cannot be opened leave the read to the operation's own.
  }
  std::vector<sqlite::Connection*> besidePointers;
  for (sqlite::Connection& reader : beside) besidePointers.push_back(&reader);
  SnapshotPtr snapshot = SnapshotMapper(database).read(day, assembled, besidePointers);
  writeWork().recordsDecoded += static_cast<std::uint64_t>(snapshot->recordCount());
  // A file without a revision was never written by this program's writes;
  // it is read again every time rather than trusted.
  if (revision) session.storeRead(*revision, snapshot);
  return snapshot;
}

// Rolls back what is still open, raising the original failure unless the
// rollback itself failed. The connection stays with its file.
[[noreturn]] void abandon(LocalDatabase& database) {
  const std::exception_ptr failure = std::current_exception();
  std::exception_ptr rollbackFailure;
  auto& connection = database.connection();
  // SQLite may have rolled back on its own already (a full disk, an I/O error).
  if (connection.inTransaction()) {
    try {
      connection.exec("ROLLBACK");
    } catch (...) {
      rollbackFailure = std::current_exception();
    }
  }
  std::rethrow_exception(rollbackFailure ? rollbackFailure : failure);
}

// The first use of a workspace provisions it in a short write of its own.
void provisionOnce(LocalDatabase& database, const LocalWorkspace& workspace, const DateTime& now,
                   const std::function<QString()>& newId) {
  auto& connection = database.connection();
  connection.exec("BEGIN IMMEDIATE");
  try {
    if (needsProvisioning(database, workspace)) {
      provision(database, workspace, now, newId);
      database.setMetadata(QString::fromLatin1(SnapshotMapper::kRevisionKey), newOperationUuid());
    }
    connection.exec("COMMIT");
  } catch (...) {
    abandon(database);
  }
}

// A read never waits for the write lock: a deferred transaction sees one
// consistent state of the file while writers go on. Only a read of every
// row takes the lock, when it is free, for the moment its connections take
// their first reads, so that they all see one state.
SnapshotPtr readSnapshot(WorkspaceSnapshotCache::Session& session, const QString& path, const LocalWorkspace& workspace,
                         const DateTime& now, const DateTime& day, const std::function<QString()>& newId) {
  LocalDatabase& database = session.database();
  auto& connection = database.connection();
  bool provisioned = false;
  bool gateTried = false;
  std::optional<WriteLockGate> gate;
  for (;;) {
    connection.exec("BEGIN");
    try {
      if (needsProvisioning(database, workspace)) {
        if (provisioned) throw StateError(QStringLiteral("Workspace device identity is missing."));
        if (database.isReadOnly()) throw UnwritableWorkspaceError(path, QStringLiteral("be set up on this device"));
        connection.exec("ROLLBACK");
        gate.reset();
        provisionOnce(database, workspace, now, newId);
        provisioned = true;
        continue;
      }
      readyBootstrap(database);
      if (!gateTried && !session.holds(database.metadata(QString::fromLatin1(SnapshotMapper::kRevisionKey)))) {
        // Started again under the lock, this transaction's first read included.
        connection.exec("ROLLBACK");
        gateTried = true;
        gate = WriteLockGate::tryTake(connection);
        continue;
      }
      SameStateReaders readers;
      if (gate) {
        readers = [&] {
          const auto release = qScopeGuard([&gate] { gate.reset(); });
          return openSameStateReaders(connection, kReadersBeside);
        };
      }
      SnapshotPtr snapshot = storedSnapshot(session, day, readers);
      gate.reset();
      connection.exec("COMMIT");
      return snapshot;
    } catch (...) {
      gate.reset();
      abandon(database);
    }
  }
}

// `written` tells whether the transaction stored anything.
SnapshotPtr runInTransaction(WorkspaceSnapshotCache::Session& session, const LocalWorkspace& workspace,
                             const DateTime& now, const DateTime& day, const LocalCommand& command,
                             const std::optional<QString>& givenKey, const WorkspaceWriteOptions& options,
                             bool& written) {
  LocalDatabase& database = session.database();
  auto& connection = database.connection();
  const std::function<QString()> newId = options.newId ? options.newId : std::function<QString()>(newOperationUuid);
  const bool provisioning = needsProvisioning(database, workspace);
  if (provisioning) provision(database, workspace, now, newId);
  const std::optional<QString> bootstrap = readyBootstrap(database);
  // The transaction holds the write lock: until it writes, every new reader
  // sees its state.
  SameStateReaders readers;
  if (!provisioning) readers = [&connection] { return openSameStateReaders(connection, kReadersBeside); };
  const SnapshotPtr snapshot = storedSnapshot(session, day, readers);

  const std::optional<QString> storedDevice = database.metadata(QStringLiteral("deviceId"));
  if (!storedDevice) throw StateError(QStringLiteral("Workspace device identity is missing."));
  const QString deviceId = *storedDevice;
  runGuard(options, deviceId);
  if (!options.authorization) authorize(workspace.role, command);
  const Json envelope = wire::encodeLocalCommand(command);
  const QString type = text(envelope.at("type"));
  if (options.authorization) {
    const VerifiedCommandAuthorization& authorization = *options.authorization;
    options.authorization->check(options.serverConfirmed ? authorization.commandType() : type, workspace.actorId,
                                 deviceId, workspace.shopId);
    const std::optional<LocalRole> role = localRoleByName(authorization.grantRole());
    if (!role) throw ArgumentError(QStringLiteral("Unknown local workspace role."));
    authorizeMember(*role, command);
  }

  const QString fingerprint = wire::localCommandFingerprint(envelope);
  // Medicine commands have no key of their own: every run is a new operation.
  const std::optional<QString> commandKey = givenKey ? givenKey : wire::commandIdempotencyKey(command);
  const QString key = commandKey ? *commandKey : newId();
  const QString operationId = deviceId + QLatin1Char(':') + key;
  if (key.trimmed().isEmpty() || key.size() > WorkspaceWriteTransaction::kMaxOperationKeyLength) {
    throw ArgumentError(QStringLiteral("Invalid operation identity."));
  }
  if (options.serverConfirmed && (!options.authorization || bootstrap != QStringLiteral("ready"))) {
    throw StateError(QStringLiteral("Hosted confirmation requires a bootstrapped, authorized workspace."));
  }

  {
    auto replay = connection.prepare("SELECT fingerprint FROM local_operation WHERE id=?");
    replay.bind(1, operationId);
    if (replay.step()) {
      if (replay.columnText(0) != fingerprint) {
        throw BusinessValidationException(QStringLiteral("idempotencyKey"),
                                          QStringLiteral("Operation identity was used with a different payload."));
      }
      return snapshot;
    }
  }

  if (options.draftOnly) {
    // A draft is kept without running the engines, whose first refusal this is.
    refuseNulText(command);
    connection
        .prepare(
            "INSERT INTO hosted_sale_draft VALUES(?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
            "envelope=excluded.envelope,saved_at=excluded.saved_at")
        .bind(1, key)
        .bind(2, workspace.actorId)
        .bind(3, jsonText(envelope))
        .bind(4, now.toIsoString())
        .run();
    runGuard(options, deviceId);
    written = true;
    return snapshot;
  }

  // The write derives the lookups still being built for a fresh read.
  session.awaitBackgroundWork();
  const SnapshotPtr result = applyCommand(snapshot, command);
  const SnapshotDiff created = diffSnapshots(*snapshot, *result);
  const SnapshotPtr next = SnapshotMapper::stableNewIds(*snapshot, result, created, newId);
  const SnapshotDiff diff = next == result ? created : diffSnapshots(*snapshot, *next);
  // The strict document check of what changed: whatever is stored must read back.
  checkChangedRecords(*snapshot, *next, diff);
  const SnapshotMapper mapper(database);
  if (!options.serverConfirmed) mapper.write(*next, diff);
  Json recordEffects = changedRecordEffects(*snapshot, *next, diff);
  const std::optional<Json> syncContext = captureSyncContext(database, options,
                                                             ReplicaWrite{.before = *snapshot,
                                                                          .after = *next,
                                                                          .recordEffects = recordEffects,
                                                                          .commandType = type,
                                                                          .payload = envelope.at("payload"),
                                                                          .preview = options.serverConfirmed});

  const Json payload = wire::journalPayload(envelope, wire::JournalEntryContext{
                                                          .occurredAt = now,
                                                          .operationId = operationId,
                                                          .shopId = workspace.shopId,
                                                          .actorId = workspace.actorId,
                                                          .syncContext = syncContext,
                                                          .shopLocalDate = day.toIsoString().left(10),
                                                          .timezone = kShopZone,
                                                          .recordEffects = std::move(recordEffects),
                                                          .serverProjection = options.serverConfirmed,
                                                      });
  // The outbox can only ever send what translates: a hosted workspace
  // refuses an untranslatable offline action now, while the user can still
  // change it, instead of blocking the outbox with it later.
  if (options.translator && (options.serverConfirmed || syncContext)) {
    try {
      options.translator->translate(payload);
    } catch (const UnsupportedSyncOperation& refused) {
      throw BusinessValidationException(QStringLiteral("confirmation"), refused.message());
    }
  }
  insertJournal(database, operationId, fingerprint, type, now, workspace, deviceId, payload, syncContext.has_value());
  runGuard(options, deviceId);
  written = true;
  return options.serverConfirmed ? snapshot : next;
}

}  // namespace

DateTime WorkspaceWriteTransaction::shopDay(const DateTime& now) {
  // Kathmandu has kept +05:45 since 1986; the offset stands in only when the
  // system has no zone database.
  const QTimeZone zone(QByteArrayLiteral("Asia/Kathmandu"));
  const std::int64_t micros = now.fieldMicros();
  const std::int64_t millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
  const QDateTime instant = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
  const QDate date =
      zone.isValid() ? instant.toTimeZone(zone).date() : instant.toTimeZone(QTimeZone(5 * 3600 + 45 * 60)).date();
  return DateTime::utc(date.year(), date.month(), date.day());
}

SnapshotPtr WorkspaceWriteTransaction::execute(const QString& path, const LocalWorkspace& workspace,
                                               const DateTime& now, const std::optional<LocalCommand>& command,
                                               const std::optional<QString>& key,
                                               const WorkspaceWriteOptions& options) {
  if (path == kMemoryDatabasePath) {
    throw ArgumentError(
        QStringLiteral("Use an isolated temporary file: per-operation connections require persistence."));
  }
  if (workspace.shopId.trimmed().isEmpty() || workspace.actorId.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("An explicit shop and local actor are required."));
  }
  if (options.serverConfirmed && !options.translator) {
    throw ArgumentError(QStringLiteral("Hosted confirmation requires the ledger translator."));
  }
  const DateTime utcNow = DateTime::fromFieldMicros(now.fieldMicros(), DateTimeKind::utc);
  const DateTime day = shopDay(utcNow);

  const std::function<QString()> newId = options.newId ? options.newId : std::function<QString()>(newOperationUuid);
  SnapshotPtr result;
  WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
    if (!command) {
      result = readSnapshot(session, path, workspace, utcNow, day, newId);
      return;
    }
    LocalDatabase& database = session.database();
    auto& connection = database.connection();
    connection.exec("BEGIN IMMEDIATE");
    try {
      bool written = false;
      SnapshotPtr snapshot;
      const QString revision = newOperationUuid();
      writeCheckingRelations([&] {
        snapshot = runInTransaction(session, workspace, utcNow, day, *command, key, options, written);
        if (written) database.setMetadata(QString::fromLatin1(SnapshotMapper::kRevisionKey), revision);
        connection.exec("COMMIT");
      });
      // Only a committed state is remembered; the next operation confirms
      // it by the revision and the file's data version.
      if (written) {
        session.store(revision, snapshot);
        // The connection stays open, so the log is moved into the file
        // here, as closing it used to: the file alone holds every commit
        // whenever no reader is in the way.
        connection.exec("PRAGMA wal_checkpoint(PASSIVE)");
      }
      result = std::move(snapshot);
    } catch (...) {
      abandon(database);
    }
  });
  return result;
}

}  // namespace carvelo
