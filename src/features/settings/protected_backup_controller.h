#pragma once

#include "data/export/document_exporter.h"
#include "data/workspace_backups.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class BackupSourcePicker;

namespace backup_messages {
inline const QString passphraseMismatch =
    QStringLiteral("Use 12\u20131024 characters and enter the same passphrase twice.");
inline const QString saved = QStringLiteral("Encrypted backup saved. Keep the passphrase separately.");
inline const QString exportCancelled = QStringLiteral("Export cancelled. No backup was saved.");
inline const QString exportFailed = QStringLiteral("Backup export failed. Check available space and document access.");
inline const QString originalPassphrase = QStringLiteral("Enter the original 12\u20131024 character passphrase.");
inline const QString importCancelled = QStringLiteral("Import cancelled.");
inline const QString recoveryFailed =
    QStringLiteral("Recovery failed. Check the package, passphrase, available space and access.");
inline const QString retained =
    QStringLiteral("Separate inspection workspace retained. The active workspace and sign-in have not changed.");
inline const QString retentionIncomplete =
    QStringLiteral("Inspection workspace retained; retention could not complete. The active workspace is unchanged.");
inline const QString stagingNotRemoved = QStringLiteral("Could not remove recovery staging.");
}  // namespace backup_messages

// What the backup panel works with; tests pass fakes for the dialogs.
struct ProtectedBackupServices {
  // The open workspace's backups (`AppScope::workspaceBackups`); required.
  std::shared_ptr<WorkspaceBackups> backups;
  DocumentExporterPtr exporter;
  std::shared_ptr<BackupSourcePicker> picker;
  // The application support directory (the scratch and recovery root).
  std::function<QString()> supportDirectory;
  // Milliseconds since 1970-01-01 UTC.
  std::function<std::int64_t()> nowMs;
};

// "{state: count, ...}" in the map's order; "{}" when empty.
QString formatStateCounts(const RecoveryStateCounts& counts);
// The preview's summary, one line each.
QStringList recoverySummaryLines(const RecoverySummary& summary);
// "carvelo-<ms>.carvelobackup".
QString backupFileName(std::int64_t nowMs);

// The flow of the protected backup panel: one operation at a time, each
// passphrase kept (in a copy of its own) only until its operation starts and
// then wiped, one message line, and the share of a long export or preview
// done. It never changes the active workspace. Operations that outlive the
// panel change no state and close a preview they made.
class ProtectedBackupController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPassphraseMin = 12;
  static constexpr int kPassphraseMax = 1024;

  explicit ProtectedBackupController(ProtectedBackupServices services, QObject* parent = nullptr);
  ~ProtectedBackupController() override;

  const QString& backupPassphrase() const;
  const QString& confirmation() const;
  const QString& originalPassphrase() const;
  void setBackupPassphrase(const QString& text);
  void setConfirmation(const QString& text);
  void setOriginalPassphrase(const QString& text);

  // Nothing keeps all packages; else 3 or 5.
  std::optional<int> retention() const;
  void setRetention(std::optional<int> keep);

  bool isBusy() const;
  // Percent of the export's encryption or the preview's decryption done,
  // while one runs.
  std::optional<int> progress() const;
  std::optional<QString> message() const;
  RecoveryPreviewPtr preview() const;
  std::optional<RecoveredWorkspace> retainedWorkspace() const;

  void exportBackup();
  void inspectBackup();
  void retainRecovery();
  void discardPreview();

  struct State;

 signals:
  void changed();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace carvelo
