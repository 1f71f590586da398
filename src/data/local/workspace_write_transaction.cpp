#include "data/local/workspace_write_transaction.h"

#include "core/models/errors.h"
#include "core/models/validation_exceptions.h"
#include "data/business_session_repository.h"
#include "data/demo_snapshot_codec.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/snapshot_seed.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

const QString kMemoryPath = QStringLiteral(":memory:");
const QString kShopZone = QString::fromLatin1(WorkspaceWriteTransaction::kShopTimeZone);

QString randomUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

QString jsonText(const Json& value) { return QString::fromStdString(localCommandJsonText(value)); }

// Every workspace is provisioned with the shop's id, zone and a device of its own.
void provision(LocalDatabase& database, const LocalWorkspace& workspace, const DateTime& now) {
  const QString deviceId = randomUuid();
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

// The in-memory executor over the snapshot just read; its refusals pass
// through unchanged.
SnapshotPtr runCommand(const SnapshotPtr& snapshot, const LocalCommand& command) {
  BusinessSessionRepository session(std::make_shared<SnapshotSeed>(snapshot));
  QFuture<SnapshotPtr> result = std::visit(
      [&session](const auto& c) -> QFuture<SnapshotPtr> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CreateSaleCommand>) {
          return session.confirmSale(c);
        } else if constexpr (std::is_same_v<T, CreatePurchaseCommand>) {
          return session.confirmPurchase(c);
        } else if constexpr (std::is_same_v<T, AdjustStockCommand>) {
          return session.adjustStock(c);
        } else if constexpr (std::is_same_v<T, RegisterMedicineCommand>) {
          return session.registerMedicine(c);
        } else if constexpr (std::is_same_v<T, EditMedicineCommand>) {
          return session.editMedicine(c);
        } else if constexpr (std::is_same_v<T, AddBatchCommand>) {
          return session.addBatch(c);
        } else {
          static_assert(std::is_same_v<T, LedgerCommand>);
          return session.executeLedger(c);
        }
      },
      command);
  return result.result();
}

// Captures the sync context; on the server-confirmed way the registry's own
// writes are undone again, whatever the capture did.
std::optional<Json> captureSyncContext(LocalDatabase& database, const WorkspaceWriteOptions& options,
                                       const DashboardSnapshot& before, const DashboardSnapshot& after,
                                       const QString& type, const Json& payload) {
  auto& connection = database.connection();
  if (options.serverConfirmed) connection.exec("SAVEPOINT hosted_preview");
  std::optional<Json> context;
  try {
    if (options.replicaRegistry) {
      std::unique_ptr<LedgerReplicaRegistry> registry = options.replicaRegistry(database);
      if (registry) context = registry->capture(before, after, type, Json(payload));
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

void insertJournal(LocalDatabase& database, const QString& operationId, const QString& fingerprint,
                   const QString& type, const DateTime& now, const LocalWorkspace& workspace,
                   const QString& deviceId, const Json& payload, bool syncContextCaptured) {
  auto& connection = database.connection();
  const QString at = now.toIsoString();
  connection.prepare("INSERT INTO local_operation VALUES(?,?,?,?,?,?,?)")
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
          : QStringLiteral("LEGACY_BASELINE_REQUIRES_EXPLICIT_MIGRATION: records retained; no cloud baseline inferred.");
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
}

void runGuard(const WorkspaceWriteOptions& options, const QString& deviceId) {
  if (options.checkHostedWrite) options.checkHostedWrite(deviceId);
}

SnapshotPtr runInTransaction(LocalDatabase& database, const LocalWorkspace& workspace, const DateTime& now,
                             const DateTime& day, const std::optional<LocalCommand>& command,
                             const std::optional<QString>& givenKey, const WorkspaceWriteOptions& options) {
  auto& connection = database.connection();
  const std::optional<QString> shopId = database.metadata(QStringLiteral("shopId"));
  if (shopId && *shopId != workspace.shopId) {
    throw StateError(QStringLiteral("This database belongs to a different shop."));
  }
  const std::optional<QString> zone = database.metadata(QStringLiteral("timezone"));
  if (zone && *zone != kShopZone) {
    throw StateError(QStringLiteral("Changing shop timezone requires an explicit reporting migration."));
  }
  if (!shopId) provision(database, workspace, now);
  const std::optional<QString> bootstrap = bootstrapStatus(database);
  if (bootstrap && *bootstrap != QLatin1String("ready")) {
    throw StateError(
        QStringLiteral("Ledger bootstrap is incomplete. Resume recovery before viewing or changing this workspace."));
  }
  const SnapshotMapper mapper(database);
  const SnapshotPtr snapshot = mapper.read(day);
  if (!command) return snapshot;

  const std::optional<QString> storedDevice = database.metadata(QStringLiteral("deviceId"));
  if (!storedDevice) throw StateError(QStringLiteral("Workspace device identity is missing."));
  const QString deviceId = *storedDevice;
  runGuard(options, deviceId);
  if (!options.authorization) authorize(workspace.role, *command);
  const Json envelope = encodeLocalCommand(*command);
  const QString type = text(envelope.at("type"));
  if (options.authorization) {
    const VerifiedCommandAuthorization& authorization = *options.authorization;
    options.authorization->check(options.serverConfirmed ? authorization.commandType() : type,
                                 workspace.actorId, deviceId, workspace.shopId);
    const std::optional<LocalRole> role = localRoleByName(authorization.grantRole());
    if (!role) throw ArgumentError(QStringLiteral("Unknown local workspace role."));
    authorize(*role, *command);
  }

  const QString fingerprint = localCommandFingerprint(envelope);
  // Medicine commands have no key of their own: every run is a new operation.
  const std::optional<QString> commandKey = givenKey ? givenKey : commandIdempotencyKey(*command);
  const QString key = commandKey ? *commandKey : randomUuid();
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
    connection
        .prepare("INSERT INTO hosted_sale_draft VALUES(?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                 "envelope=excluded.envelope,saved_at=excluded.saved_at")
        .bind(1, key)
        .bind(2, workspace.actorId)
        .bind(3, jsonText(envelope))
        .bind(4, now.toIsoString())
        .run();
    runGuard(options, deviceId);
    return snapshot;
  }

  const SnapshotPtr result = runCommand(snapshot, *command);
  const SnapshotPtr next = SnapshotMapper::stableNewIds(*snapshot, result, randomUuid);
  // The strict document check: whatever is stored must read back.
  DemoSnapshotCodec::encodeUtf8(*next);
  if (!options.serverConfirmed) mapper.write(*next);
  const std::optional<Json> syncContext =
      captureSyncContext(database, options, *snapshot, *next, type, envelope.at("payload"));

  const Json payload = journalPayload(envelope, JournalEntryContext{
                                                    .occurredAt = now,
                                                    .operationId = operationId,
                                                    .shopId = workspace.shopId,
                                                    .actorId = workspace.actorId,
                                                    .syncContext = syncContext,
                                                    .shopLocalDate = day.toIsoString().left(10),
                                                    .timezone = kShopZone,
                                                    .recordEffects = SnapshotMapper::changedRecords(*snapshot, *next),
                                                    .serverProjection = options.serverConfirmed,
                                                });
  if (options.serverConfirmed) {
    try {
      options.translator->translate(payload);
    } catch (const UnsupportedSyncOperation& refused) {
      throw BusinessValidationException(QStringLiteral("confirmation"), refused.message());
    }
  }
  insertJournal(database, operationId, fingerprint, type, now, workspace, deviceId, payload, syncContext.has_value());
  if (connection.prepare("PRAGMA foreign_key_check").step()) {
    throw StateError(QStringLiteral("Candidate violates database relationships."));
  }
  runGuard(options, deviceId);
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
  const QDate date = zone.isValid() ? instant.toTimeZone(zone).date()
                                    : instant.toTimeZone(QTimeZone(5 * 3600 + 45 * 60)).date();
  return DateTime::utc(date.year(), date.month(), date.day());
}

SnapshotPtr WorkspaceWriteTransaction::execute(const QString& path, const LocalWorkspace& workspace,
                                               const DateTime& now, const std::optional<LocalCommand>& command,
                                               const std::optional<QString>& key,
                                               const WorkspaceWriteOptions& options) {
  if (path == kMemoryPath) {
    throw ArgumentError(QStringLiteral("Use an isolated temporary file: per-operation connections require persistence."));
  }
  if (workspace.shopId.trimmed().isEmpty() || workspace.actorId.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("An explicit shop and local actor are required."));
  }
  if (options.serverConfirmed && !options.translator) {
    throw ArgumentError(QStringLiteral("Hosted confirmation requires the ledger translator."));
  }
  const DateTime utcNow = DateTime::fromFieldMicros(now.fieldMicros(), DateTimeKind::utc);
  const DateTime day = shopDay(utcNow);

  LocalDatabase database = LocalDatabase::open(path);
  auto& connection = database.connection();
  connection.exec("BEGIN IMMEDIATE");
  try {
    // Relationship failures surface at our own check below, with our sentence.
    connection.exec("PRAGMA defer_foreign_keys = ON");
    SnapshotPtr snapshot = runInTransaction(database, workspace, utcNow, day, command, key, options);
    connection.exec("COMMIT");
    database.close();
    return snapshot;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    std::exception_ptr rollbackFailure;
    // SQLite may have rolled back on its own already (a full disk, an I/O error).
    if (connection.inTransaction()) {
      try {
        connection.exec("ROLLBACK");
      } catch (...) {
        rollbackFailure = std::current_exception();
      }
    }
    database.close();
    std::rethrow_exception(rollbackFailure ? rollbackFailure : failure);
  }
}

}  // namespace carvelo
