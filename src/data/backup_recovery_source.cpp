/*
 * Opens the picked file read-only and gives the caller the open device, which closes when
 * destroyed; a failed open throws StateError.
 */
#include "data/backup_recovery_source.h"

#include "core/support/errors.h"

#include <QFile>

namespace carvelo {

std::unique_ptr<QIODevice> DesktopBackupSource::openRead() const {
  auto file = std::make_unique<QFile>(path_);
  if (!file->open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("The backup file cannot be read."));
  return file;
}

}  // namespace carvelo
