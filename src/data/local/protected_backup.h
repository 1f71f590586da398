#pragma once

#include "data/local/protected_backup_exception.h"
#include "data/local/protected_backup_format.h"
#include "data/local/secret_buffer.h"
#include "data/workspace_backups.h"

#include <QFuture>
#include <QString>

#include <memory>

class QIODevice;

namespace carvelo {

class ScratchFolder;
class SqliteBusinessRepository;

// The folders of plaintext copies made inside a scratch root.
inline const QString kProtectedScratchPrefix = QStringLiteral("carvelo-protected-");

// A finished protected backup file. It waits in its private scratch folder
// until it is removed or the last holder lets go, and the folder goes with it.
class ProtectedBackupFile final : public EncryptedBackupFile {
 public:
  explicit ProtectedBackupFile(std::unique_ptr<ScratchFolder> folder);
  ~ProtectedBackupFile() override;
  ProtectedBackupFile(const ProtectedBackupFile&) = delete;
  ProtectedBackupFile& operator=(const ProtectedBackupFile&) = delete;

  // Empty once removed.
  QString path() const override;
  // Removes the file and its folder now.
  void remove() override;

 private:
  std::unique_ptr<ScratchFolder> folder_;
};

// A protected backup of the repository's workspace, encrypted under
// `passphrase` in bounded chunks. The plaintext copy lives only in a private
// scratch folder "carvelo-protected-…" inside the existing directory
// `scratchRoot` and is gone when the future completes. Fails with
// ProtectedBackupException.
QFuture<std::shared_ptr<ProtectedBackupFile>> exportEncrypted(SqliteBusinessRepository& repository,
                                                              const QString& passphrase, const QString& scratchRoot,
                                                              BackupProgress progress = {});

// Checks and decrypts the protected backup that `source` reads, in bounded
// chunks, and writes a checked database file at `destination`, which must
// not exist and is never replaced. The plaintext is decrypted into a scratch
// folder inside the existing directory `scratchRoot`, used only once the tag
// proved it authentic, and removed on every path. Runs on the calling
// thread; fails with ProtectedBackupException.
void restoreEncryptedFrom(QIODevice& source, const SecretBuffer& passphrase, const QString& destination,
                          const QString& scratchRoot, const BackupProgress& progress = {});

// The same for the backup file at `backupPath`, on a worker.
QFuture<void> restoreEncrypted(const QString& backupPath, const QString& passphrase, const QString& destination,
                               const QString& scratchRoot, BackupProgress progress = {});

// Deletes a scratch directory (or file) and everything in it, retrying a
// failed deletion up to 20 times 100 ms apart; a missing one counts as
// deleted. ProtectedBackupException when the last attempt fails.
void deletePlaintextScratch(const QString& directory);

}  // namespace carvelo
