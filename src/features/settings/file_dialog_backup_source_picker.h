#pragma once

#include "data/backup_recovery_source.h"

#include <QPointer>
#include <QWidget>

namespace carvelo {

// Picks a protected backup file in the system's open dialog.
class FileDialogBackupSourcePicker final : public BackupSourcePicker {
 public:
  explicit FileDialogBackupSourcePicker(QWidget* parent = nullptr) : parent_(parent) {}

  std::shared_ptr<BackupImportSource> pickBackupSource() override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace carvelo
