#pragma once

#include "core/support/errors.h"
#include "data/backup_recovery_source.h"
#include "data/local/backup_recovery_inspection.h"
#include "data/local/protected_backup.h"
#include "data/workspace_backups.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace carvelo {

// The one failure of recovery: whatever failed, the same text.
class BackupRecoveryException : public CarveloError {
 public:
  BackupRecoveryException()
      : CarveloError(QStringLiteral("Recovery failed. Check the package, passphrase, available space and access.")) {}
};

class ScratchFolder;

// Where recoveries live inside the application support directory, and the
// prefix of a preview's staging folder there.
inline const QString kRecoveryAreaName = QStringLiteral("backup-recoveries-v1");
inline const QString kStagingPrefix = QStringLiteral("staging-");

namespace recovery_detail {
struct ServiceState;
}

// A backup decrypted into private staging by a BackupRecoveryService.
class StagedRecoveryPreview final : public RecoveryPreview {
 public:
  StagedRecoveryPreview(std::shared_ptr<recovery_detail::ServiceState> service, std::unique_ptr<ScratchFolder> staging,
                        RecoverySummary summary);
  // An open preview takes its staging directory with it.
  ~StagedRecoveryPreview() override;
  StagedRecoveryPreview(const StagedRecoveryPreview&) = delete;
  StagedRecoveryPreview& operator=(const StagedRecoveryPreview&) = delete;

  const QString& staging() const override { return staging_; }
  const RecoverySummary& summary() const override { return summary_; }
  bool closed() const override { return closed_; }

  // Deletes the staging directory, once; a closed preview does nothing.
  // Failures (a protected or missing staging directory, a failed delete)
  // pass unchanged and leave the preview open.
  void close() override;

 private:
  friend class BackupRecoveryService;

  // The caller holds `mutex_`.
  void discardLocked();

  std::shared_ptr<recovery_detail::ServiceState> service_;
  std::unique_ptr<ScratchFolder> folder_;
  QString staging_;
  RecoverySummary summary_;
  std::mutex mutex_;
  std::atomic<bool> closed_ = false;
};

// Validates protected backups in a separate recovery area
// "backup-recoveries-v1" and keeps them as inspection-only packages. It
// never overwrites, migrates or activates a workspace: the active workspace
// database and every picked backup file are protected paths that no
// operation deletes or writes into.
//
// preview, retain and applyRetention are exclusive: while one runs, another
// fails at once. Every failure of them is a BackupRecoveryException.
class BackupRecoveryService final : public WorkspaceRecovery {
 public:
  // `supportDirectory` gives the application support directory.
  BackupRecoveryService(const QString& activeWorkspacePath, std::function<QString()> supportDirectory);

  // Reads the picked backup in bounded chunks, decrypts it into a new
  // staging directory and summarises the database it holds; `progress`
  // follows the decryption.
  QFuture<RecoveryPreviewPtr> preview(std::shared_ptr<BackupImportSource> source, const QString& passphrase,
                                      BackupProgress progress = {}) override;
  // Turns an open preview of this service into a recovery package.
  QFuture<RecoveredWorkspace> retain(RecoveryPreviewPtr preview) override;
  // Keeps the `keep` newest validated packages (1 to 100) and deletes the
  // other validated ones; nothing given deletes nothing. The number deleted.
  QFuture<int> applyRetention(std::optional<int> keep) override;

  bool busy() const;
  QStringList protectedPaths() const;

 private:
  std::shared_ptr<recovery_detail::ServiceState> state_;
};

}  // namespace carvelo
