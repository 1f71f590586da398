#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

namespace carvelo {

// A backup file the user picked for recovery.
class BackupImportSource {
 public:
  virtual ~BackupImportSource() = default;
  // The content, open for reading in chunks; fails when it cannot be read.
  virtual std::unique_ptr<QIODevice> openRead() const = 0;
  // Where the file lives; recovery never deletes or writes there.
  virtual QString localPath() const = 0;
};

// A picked file of the local file system.
class DesktopBackupSource final : public BackupImportSource {
 public:
  explicit DesktopBackupSource(QString path) : path_(std::move(path)) {}
  std::unique_ptr<QIODevice> openRead() const override;
  QString localPath() const override { return path_; }

 private:
  QString path_;
};

// Picks a backup file in the system's open dialog; tests pick without one.
class BackupSourcePicker {
 public:
  // The dialog's one type group.
  static constexpr char kTypeLabel[] = "Encrypted backup";
  static constexpr char kExtension[] = "carvelobackup";

  virtual ~BackupSourcePicker() = default;
  // The picked file, or null when the user cancels.
  virtual std::shared_ptr<BackupImportSource> pickBackupSource() = 0;
  // Releases the picked source; a desktop file holds nothing to release.
  virtual void closeBackupSource() {}
};

}  // namespace carvelo
