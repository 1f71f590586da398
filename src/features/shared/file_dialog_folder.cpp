/*
 * Picks the folder a file dialog opens in by trying the stored folder, then the documents folder,
 * then the home directory, and stores the parent folder of an accepted file for later.
 */
#include "features/shared/file_dialog_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace carvelo {
namespace {

const QString kKey = QStringLiteral("fileDialogs/lastFolder");

template <typename Use>
auto withSettings(QSettings* given, Use use) {
  if (given) return use(*given);
  // Lives just for this call, so the value returned by `use` must not refer to it.
  QSettings own;
  return use(own);
}

}  // namespace

QString FileDialogFolder::start() const {
  const QString remembered = withSettings(settings_, [](QSettings& s) { return s.value(kKey).toString(); });
  if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void FileDialogFolder::remember(const QString& chosenFile) {
  if (chosenFile.isEmpty()) return;
  // Drops the file name: choosing /data/in/a.csv stores /data/in.
  const QString folder = QFileInfo(chosenFile).absolutePath();
  withSettings(settings_, [&](QSettings& s) {
    s.setValue(kKey, folder);
    return 0;
  });
}

int execFromRememberedFolder(QFileDialog& dialog, FileDialogFolder folder) {
  dialog.setDirectory(folder.start());
  const int result = dialog.exec();
  // constFirst() needs a non-empty list, hence the second condition.
  if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    folder.remember(dialog.selectedFiles().constFirst());
  }
  return result;
}

}  // namespace carvelo
