/*
 * Lets the user pick one existing PNG or JPEG file and returns its path, or nothing when the
 * dialog is cancelled.
 */
#include "features/ledger/logo_file_dialog.h"

#include <QFileDialog>

namespace carvelo {

std::optional<QString> NativeLogoFileDialog::openLogoFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg")});
  dialog.setNameFilter(kTypeLabel + QStringLiteral(" (*.png *.jpg *.jpeg)"));
  // exec blocks here until the dialog closes; acceptance without a selection counts as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace carvelo
