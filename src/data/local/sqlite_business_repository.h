#pragma once

#include "core/support/date_time.h"
#include "data/auth/authorized_workspace.h"
#include "data/local/local_command_envelope.h"
#include "data/local/local_workspace.h"
#include "data/repositories.h"
#include "data/ledger_replica_registry.h"
#include "data/ledger_v2_translator.h"

#include <QFuture>

#include <cstdint>
#include <map>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// What a signed-in workspace adds to a repository; outside sync all stay empty.
struct SqliteRepositoryOptions {
  // Shared with its creator, which keeps it for the signed-in session.
  std::shared_ptr<AuthorizedWorkspace> authorizedWorkspace;
  // The current time; taken in UTC once per operation.
  std::function<DateTime()> clock = &DateTime::nowUtc;
  HostedWriteGuard writeGuard;
  // The identity registry of a synced workspace.
  ReplicaRegistryFactory replicaRegistry;
  // The wire translation of a synced workspace, which refuses at save an
  // operation the service could never be sent.
  std::shared_ptr<const LedgerV2Translator> translator;
};

// The repositories over one workspace database file. It keeps no connection:
// every operation runs the workspace write transaction on a background
// worker, so a repository may be dropped and replaced at any time. The
// decoded snapshot and the file's connection are kept per file by the
// process, not by the repository.
//
// Without an authorized workspace every write is refused by the workspace's
// viewer role; with one, each write first obtains a verified authorization.
class SqliteBusinessRepository : public LedgerRepository {
 public:
  using Options = SqliteRepositoryOptions;

  SqliteBusinessRepository(QString path, LocalWorkspace workspace, Options options = {});

  const QString& path() const { return path_; }
  const LocalWorkspace& workspace() const { return workspace_; }
  bool hasAuthorizedWorkspace() const { return options_.authorizedWorkspace != nullptr; }
  // What the repository takes as now.
  const std::function<DateTime()>& clock() const { return options_.clock; }
  // Without an authorization every write is refused.
  bool acceptsWrites() const override { return hasAuthorizedWorkspace(); }

  QFuture<SnapshotPtr> loadDashboard() override;
  // Always fails: production data is never reset.
  QFuture<SnapshotPtr> resetDemoData() override;

  QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command) override;
  QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) override;
  QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command) override;
  // Journalled under the operation's key: a second run with the same
  // command records nothing again.
  QFuture<SnapshotPtr> runMedicineOperation(const MedicineOperation& operation) override;
  QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand& command) override;
  QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) override;
  QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand& command) override;
  QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) override;

  // A consistent copy of the (migrated) database into a new file at
  // `destination`; StateError "Backup destination already exists." when
  // there is one.
  QFuture<void> backup(const QString& destination);

  // The outbox rows counted by state, e.g. {"pending": 2, "blocked": 1};
  // read on a worker with a connection of its own.
  QFuture<std::map<QString, std::int64_t>> syncSummary() const;

 private:
  // `key` replaces the command's own operation key.
  QFuture<SnapshotPtr> run(std::optional<LocalCommand> command, std::optional<QString> key = std::nullopt);
  QFuture<SnapshotPtr> runAuthorized(LocalCommand command, std::optional<QString> key, DateTime now);

  QString path_;
  LocalWorkspace workspace_;
  Options options_;
};

// Copies the database file at `source` to the unused `destination` when it
// passes the integrity check: schema version 9 or older, a clean quick check
// and no foreign-key violation. The source is opened read-only and never
// changed; the copy keeps its schema version. StateError "A valid source and
// unused recovery destination are required." or "Backup integrity/schema
// check failed."; a failed restore leaves no destination file.
QFuture<void> restoreLocalBackup(const QString& source, const QString& destination);

}  // namespace carvelo
