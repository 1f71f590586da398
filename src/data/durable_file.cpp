/*
 * Makes folders and replaces whole files by way of a temporary file in a scratch folder, reporting
 * its own failures and those of writeFileDurably as StateError.
 */
#include "data/durable_file.h"

#include "core/support/errors.h"
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <string_view>

namespace carvelo {

namespace {

std::filesystem::path fileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

void makeFolder(const QString& folder) {
  // mkpath also makes missing parents and succeeds when the folder already exists, so repeated
  // calls do no harm.
  if (!QDir().mkpath(folder)) {
    throw StateError(QStringLiteral("Could not create %1: the folder cannot be made").arg(folder));
  }
}

void replaceFileDurably(const QString& target, QByteArrayView bytes, const QString& scratchPrefix,
                        const SyncToDisk& sync) {
  const QString folder = QFileInfo(target).absolutePath();
  makeFolder(folder);
  // Must stay alive until writeFileDurably has returned, because the temporary file's path is
  // taken from it.
  const std::unique_ptr<ScratchFolder> scratch = ScratchFolder::create(folder, scratchPrefix);
  if (!scratch) {
    throw StateError(QStringLiteral("Could not create %1: no scratch folder can be made there").arg(folder));
  }
  try {
    writeFileDurably(fileSystemPath(target), std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())),
                     {.temporary = fileSystemPath(scratch->filePath(QFileInfo(target).fileName())),
                      .permissions = std::nullopt,
                      .sync = sync});
  } catch (const DurableFileError& error) {
    throw StateError(QString::fromLocal8Bit(error.what()));
  }
}

}  // namespace carvelo
