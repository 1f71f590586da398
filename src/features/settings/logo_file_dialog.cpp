/*
 * Asks for one PNG or JPEG file and returns its path, or nothing when cancelled. The filter goes
 * by file name only; processInvoiceLogo later checks what the bytes really are.
 */
#include "features/settings/logo_file_dialog.h"

#include "features/shared/file_dialog_folder.h"

#include <QFileDialog>

namespace carvelo {

std::optional<QString> NativeLogoFileDialog::openLogoFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg")});
  dialog.setNameFilter(kTypeLabel + QStringLiteral(" (*.png *.jpg *.jpeg)"));
  if (execFromRememberedFolder(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace carvelo
