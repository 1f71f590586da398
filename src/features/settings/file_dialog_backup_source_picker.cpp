/*
 * Runs an open dialog filtered to the backup extension and wraps the chosen path in a
 * DesktopBackupSource. Cancelling, or accepting with nothing selected, gives null, which
 * ProtectedBackupController::inspectBackup treats as a cancelled import.
 */
#include "features/settings/file_dialog_backup_source_picker.h"

#include "features/shared/file_dialog_folder.h"

#include <QFileDialog>

namespace carvelo {

std::shared_ptr<BackupImportSource> FileDialogBackupSourcePicker::pickBackupSource() {
  QFileDialog dialog(parent_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(QString::fromLatin1(kTypeLabel) + QStringLiteral(" (*.") + QString::fromLatin1(kExtension) +
                       QLatin1Char(')'));
  if (execFromRememberedFolder(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return nullptr;
  return std::make_shared<DesktopBackupSource>(dialog.selectedFiles().constFirst());
}

}  // namespace carvelo
