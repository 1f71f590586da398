#pragma once

#include "core/support/date_time.h"
#include "data/auth/authorized_workspace.h"
#include "data/hosted_write_session.h"
#include "data/ledger_replica_registry.h"
#include "data/ledger_v2_translator.h"
#include "data/local/local_workspace.h"
#include "data/repositories.h"
#include "ledger_wire/command_envelope.h"

#include <QFuture>
#include <QList>

#include <QString>
#include <cstdint>
#include <map>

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
  // The signed-in session that guards the writes; in hosted production it
  // also authorizes and syncs every write but the offline actions, which
  // then waits for the service's confirmation.
  std::shared_ptr<const HostedWriteSession> hostedSession;
  // The identity registry of a synced workspace.
  ReplicaRegistryFactory replicaRegistry;
  // The wire translation of a synced workspace, which refuses at save an
  // operation the service could never be sent.
  std::shared_ptr<const LedgerV2Translator> translator;

  // Hosted production: writes wait for the service's confirmation.
  bool confirmsWrites() const { return hostedSession && hostedSession->confirmsWrites(); }
};

// The repositories over one workspace database file. It keeps no connection:
// every operation runs the workspace write transaction on a background
// worker, so a repository may be dropped and replaced at any time. The
// decoded snapshot and the file's connection are kept per file by the
// process, not by the repository.
//
// Without an authorized workspace every write is refused by the workspace's
// viewer role; with one, each write first obtains a verified authorization.
// When its hosted write session confirms writes too, every write but the
// offline actions is journalled for the service, synced at once and answered
// as the service confirmed it; a sale can be kept as a draft first.
class SqliteBusinessRepository : public LedgerRepository, public HostedConfirmations {
 public:
  using Options = SqliteRepositoryOptions;

  SqliteBusinessRepository(QString path, LocalWorkspace workspace, Options options = {});

  const QString& path() const { return path_; }
  const LocalWorkspace& workspace() const { return workspace_; }
  bool hasAuthorizedWorkspace() const { return options_.authorizedWorkspace != nullptr; }
  // Hosted production: writes are confirmed by the service.
  bool confirmsHostedWrites() const { return options_.confirmsWrites(); }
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

  // Stores the sale as the actor's draft (a draft of the same sale is
  // replaced) and completes with the snapshot it read; nothing is stored
  // when the sale is already journalled with the same content.
  // StateError "Hosted authorization required." outside hosted production.
  QFuture<SnapshotPtr> saveSaleDraft(const CreateSaleCommand& command) override;
  // Empty outside hosted production.
  QFuture<QList<HostedConfirmation>> hostedConfirmations() override;
  QFuture<SnapshotPtr> submitSaleDraft(const QString& draftId) override;
  // StateError "Only a rejected sale can be copied to a new draft." unless
  // `id` is the actor's sale that the service rejected without applying
  // any of it.
  QFuture<SnapshotPtr> redraftRejectedSale(const QString& id) override;
  QFuture<CreateSaleCommand> saleDraft(const QString& draftId) override;
  QFuture<void> discardSaleDraft(const QString& draftId) override;

  // A consistent copy of the (migrated) database into a new file at
  // `destination`; StateError "Backup destination already exists." when
  // there is one.
  QFuture<void> backup(const QString& destination);

  // The outbox rows counted by state, e.g. {"pending": 2, "blocked": 1};
  // read on a worker with a connection of its own.
  QFuture<std::map<QString, std::int64_t>> syncSummary() const;

 private:
  // What a pending operation keeps of the repository: copies only.
  struct Ways;
  Ways ways() const;

  QString path_;
  LocalWorkspace workspace_;
  Options options_;
};

// Copies the database file at `source` to the unused `destination` when it
// passes the integrity check: the current schema version or older, a clean quick check
// and no foreign-key violation. The source is opened read-only and never
// changed; the copy keeps its schema version. StateError "A valid source and
// unused recovery destination are required." or "Backup integrity/schema
// check failed."; a failed restore leaves no destination file.
QFuture<void> restoreLocalBackup(const QString& source, const QString& destination);

}  // namespace carvelo
