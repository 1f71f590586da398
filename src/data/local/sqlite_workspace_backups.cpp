/*
 * Adapts one SQLite repository to the general backup interface, so callers work with encrypted
 * files and recoveries without handling the database. Exports read through the shared repository,
 * while a recovery receives just its database path.
 */
#include "data/local/sqlite_workspace_backups.h"

#include "data/local/backup_recovery.h"
#include "data/local/protected_backup.h"
#include "data/local/secret_buffer.h"
#include "data/local/sqlite_business_repository.h"

#include <utility>

namespace carvelo {

SqliteWorkspaceBackups::SqliteWorkspaceBackups(std::shared_ptr<SqliteBusinessRepository> repository)
    : repository_(std::move(repository)) {}

QFuture<std::shared_ptr<EncryptedBackupFile>> SqliteWorkspaceBackups::exportEncrypted(const QString& passphrase,
                                                                                      const QString& scratchRoot,
                                                                                      BackupProgress progress) {
  // Failures and cancellation pass through the continuation unchanged.
  return carvelo::exportEncrypted(*repository_, passphrase, scratchRoot, std::move(progress))
      .then(QtFuture::Launch::Sync, [](std::shared_ptr<ProtectedBackupFile> file) {
        // Only the pointer type changes here, from the concrete file to its interface, with
        // ownership moved along. That is cheap enough to run synchronously in whichever thread
        // completes the export.
        return std::shared_ptr<EncryptedBackupFile>(std::move(file));
      });
}

std::shared_ptr<WorkspaceRecovery> SqliteWorkspaceBackups::recovery(std::function<QString()> supportDirectory) {
  return std::make_shared<BackupRecoveryService>(repository_->path(), std::move(supportDirectory));
}

void SqliteWorkspaceBackups::wipe(QString& secret) const { wipeText(secret); }

}  // namespace carvelo
