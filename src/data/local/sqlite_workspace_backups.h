#pragma once

#include "data/workspace_backups.h"

#include <memory>

namespace carvelo {

class SqliteBusinessRepository;

// The protected backups of one workspace database, for screens that must
// not see the database: exports through `exportEncrypted`, recoveries
// through a BackupRecoveryService that protects the database file, and
// passphrases wiped by `wipeText`.
class SqliteWorkspaceBackups final : public WorkspaceBackups {
 public:
  explicit SqliteWorkspaceBackups(std::shared_ptr<SqliteBusinessRepository> repository);

  QFuture<std::shared_ptr<EncryptedBackupFile>> exportEncrypted(const QString& passphrase, const QString& scratchRoot,
                                                                BackupProgress progress = {}) override;
  std::shared_ptr<WorkspaceRecovery> recovery(std::function<QString()> supportDirectory) override;
  void wipe(QString& secret) const override;

 private:
  std::shared_ptr<SqliteBusinessRepository> repository_;
};

}  // namespace carvelo
