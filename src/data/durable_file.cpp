#include "data/durable_file.h"

#include "core/support/errors.h"
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace carvelo {

namespace {

[[noreturn]] void fail(const QString& action, const QString& path, const QString& reason) {
  throw StateError(QStringLiteral("Could not %1 %2: %3").arg(action, path, reason));
}

// The rename is in the folder's own data: it is durable only once that is
// synced. The new file is in place either way, so a failure here is not one
// of the replace.
void syncFolder(const QString& folder, const SyncToDisk& sync) {
#ifndef Q_OS_WIN
  const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  sync(descriptor);
  ::close(descriptor);
#else
  Q_UNUSED(folder);
  Q_UNUSED(sync);
#endif
}

}  // namespace

bool syncToDisk(int descriptor) {
#ifdef Q_OS_WIN
  return ::_commit(descriptor) == 0;
#else
  int result = 0;
  do {
    result = ::fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0;
#endif
}

void makeFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) fail(QStringLiteral("create"), folder, QStringLiteral("the folder cannot be made"));
}

void replaceFileDurably(const QString& target, QByteArrayView bytes, const QString& scratchPrefix,
                        const SyncToDisk& sync) {
  const QString folder = QFileInfo(target).absolutePath();
  makeFolder(folder);
  const std::unique_ptr<ScratchFolder> scratch = ScratchFolder::create(folder, scratchPrefix);
  if (!scratch) fail(QStringLiteral("create"), folder, QStringLiteral("no scratch folder can be made there"));
  const QString temporary = scratch->filePath(QFileInfo(target).fileName());

  // Unbuffered, and written until a write takes nothing: a write cut short
  // (a full disk) reports no reason, the next one returns the system's.
  // A failure names the target: the user knows that file, not the scratch one.
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    fail(QStringLiteral("write"), target, file.errorString());
  }
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
    if (written <= 0) fail(QStringLiteral("write"), target, file.errorString());
    done += written;
  }
  // Without this the rename could reach the disk before the data does.
  if (!sync(file.handle())) fail(QStringLiteral("write"), target, QStringLiteral("the data did not reach the disk"));
  file.close();
  if (file.error() != QFileDevice::NoError) fail(QStringLiteral("write"), target, file.errorString());

  std::error_code error;
  std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(target).toStdString(), error);
  if (error) fail(QStringLiteral("replace"), target, QString::fromStdString(error.message()));
  syncFolder(folder, sync);
}

}  // namespace carvelo
