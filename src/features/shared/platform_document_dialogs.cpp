#include "features/shared/platform_document_dialogs.h"

#include <QApplication>
#include "features/shared/file_dialog_folder.h"

#include <QFileDialog>
#include <QStringList>

namespace carvelo {

std::optional<QString> PlatformSaveFileDialog::chooseSaveLocation(
    const FileTypeGroup& group, const QString& suggestedFileName) {
  QStringList patterns;
  for (const QString& extension : group.extensions) patterns << QStringLiteral("*.") + extension;
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(group.label + QStringLiteral(" (") + patterns.join(u' ') + u')');
  if (!group.extensions.isEmpty()) dialog.setDefaultSuffix(group.extensions.first());
  FileDialogFolder folder;
  dialog.setDirectory(folder.start());
  dialog.selectFile(suggestedFileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  folder.remember(chosen.first());
  return chosen.first();
}

bool PlatformPrintService::print(const QString&, const LayoutCallback&) { return false; }

}  // namespace carvelo
