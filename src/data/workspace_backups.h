#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

class BackupImportSource;

// How far an export or a restore got, in bytes of plaintext; called on the
// worker thread that does the work.
using BackupProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// A finished encrypted backup, waiting in a private scratch folder until it
// is removed or the last holder lets go.
class EncryptedBackupFile {
 public:
  virtual ~EncryptedBackupFile() = default;
  // Empty once removed.
  virtual QString path() const = 0;
  // Removes the file and its folder now.
  virtual void remove() = 0;
};

// Row counts by state, in the order the database returned the groups.
using RecoveryStateCounts = std::vector<std::pair<QString, std::int64_t>>;

// What a recovered database holds, shown before the user keeps it.
struct RecoverySummary {
  int schemaVersion = 0;
  std::optional<QString> shopId;
  std::optional<QString> deviceId;
  RecoveryStateCounts outboxCounts;
  // Empty when the database has no wire outbox.
  RecoveryStateCounts wireOutboxCounts;

  // Local operations the hosted service has not accepted.
  std::int64_t unsynced() const;
};

// A retained, inspection-only copy of a backup's database.
struct RecoveredWorkspace {
  QString path;
};

// A backup decrypted into private staging, waiting for the user to keep or
// discard it.
class RecoveryPreview {
 public:
  virtual ~RecoveryPreview() = default;
  virtual const QString& staging() const = 0;
  virtual const RecoverySummary& summary() const = 0;
  virtual bool closed() const = 0;
  // Deletes the staging directory, once; failures leave the preview open.
  virtual void close() = 0;
};

using RecoveryPreviewPtr = std::shared_ptr<RecoveryPreview>;

// Turns protected backups into inspection-only packages beside the active
// workspace, which it never overwrites. One operation at a time.
class WorkspaceRecovery {
 public:
  virtual ~WorkspaceRecovery() = default;
  // Decrypts the picked backup into new staging and summarises it.
  virtual QFuture<RecoveryPreviewPtr> preview(std::shared_ptr<BackupImportSource> source, const QString& passphrase,
                                              BackupProgress progress = {}) = 0;
  // Turns an open preview of this recovery into a package.
  virtual QFuture<RecoveredWorkspace> retain(RecoveryPreviewPtr preview) = 0;
  // Keeps the `keep` newest packages; nothing given deletes nothing. The
  // number deleted.
  virtual QFuture<int> applyRetention(std::optional<int> keep) = 0;
};

// The protected backups of the open workspace, as the settings screen uses
// them; the workspace database implements it.
class WorkspaceBackups {
 public:
  virtual ~WorkspaceBackups() = default;

  // The workspace encrypted under `passphrase`; its plaintext copy lives
  // only in a private scratch folder inside the existing `scratchRoot`.
  virtual QFuture<std::shared_ptr<EncryptedBackupFile>> exportEncrypted(const QString& passphrase,
                                                                        const QString& scratchRoot,
                                                                        BackupProgress progress = {}) = 0;
  // A new recovery whose area lies in the directory `supportDirectory`
  // gives; it protects the workspace file and every file it is given.
  virtual std::shared_ptr<WorkspaceRecovery> recovery(std::function<QString()> supportDirectory) = 0;
  // Overwrites the characters of a passphrase with zeros and empties it;
  // only the storage of this copy is reached.
  virtual void wipe(QString& secret) const = 0;
};

}  // namespace carvelo
