#pragma once

#include <QString>

class QFileDialog;
class QSettings;

namespace carvelo {

// Where the program's file dialogs open: the folder the user last chose a
// file in (kept across runs), or the documents folder the first time or when
// that folder is gone.
class FileDialogFolder {
 public:
  // Null keeps the folder in the program's own settings.
  explicit FileDialogFolder(QSettings* settings = nullptr) : settings_(settings) {}

  QString start() const;
  void remember(const QString& chosenFile);

 private:
  QSettings* settings_;
};

// Runs the dialog from the start folder and remembers the folder of an
// accepted choice; returns the dialog's result.
int execFromRememberedFolder(QFileDialog& dialog, FileDialogFolder folder = FileDialogFolder());

}  // namespace carvelo
