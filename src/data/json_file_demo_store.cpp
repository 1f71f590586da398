#include "data/json_file_demo_store.h"

#include "core/async/futures.h"
#include "core/codec/demo_data_exceptions.h"
#include "core/codec/demo_snapshot_codec.h"
#include "core/support/errors.h"
#include "core/support/strict_utf8.h"
#include "data/demo_store.h"
#include "data/scratch_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace carvelo {
namespace {

[[noreturn]] void fileSystemFailure(const QString& action, const QString& path, const QString& reason) {
  throw StateError(QStringLiteral("Could not %1 %2: %3").arg(action, path, reason));
}

void refuseOversized(const QString& action, const QString& path, qint64 size) {
  if (size <= JsonFileDemoStore::kMaxDocumentBytes) return;
  fileSystemFailure(action, path,
                    QStringLiteral("it is larger than %1 MiB, far more than any demo document.")
                        .arg(JsonFileDemoStore::kMaxDocumentBytes / (1024 * 1024)));
}

[[noreturn]] void refuseNonRegular(const QString& path) {
  fileSystemFailure(QStringLiteral("read"), path, QStringLiteral("it is not a regular file."));
}

// SHA-256 of the document's bytes; empty when there is no document.
QByteArray digestOf(const std::optional<QByteArray>& bytes) {
  if (!bytes) return {};
  return QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
}

}  // namespace

JsonFileDemoStore::JsonFileDemoStore(QString filePath, SyncToDisk sync)
    : filePath_(std::move(filePath)), sync_(std::move(sync)), queue_(std::make_unique<OperationQueue>()) {}

void JsonFileDemoStore::removeSaveLeftovers() {
  if (leftoversRemoved_) return;
  leftoversRemoved_ = true;
  removeAbandonedScratch(QFileInfo(filePath_).absolutePath(), kScratchPrefix);
}

SnapshotPtr JsonFileDemoStore::load() {
  return awaitResult(queue_->run<SnapshotPtr>([this] { return readFile(); }));
}

void JsonFileDemoStore::save(const DashboardSnapshot& snapshot) {
  awaitResult(queue_->run<bool>([this, &snapshot] {
    writeFile(snapshot);
    return true;
  }));
}

std::unique_ptr<ExclusiveFileLock> JsonFileDemoStore::lockDocument(bool required) const {
  const QString path = filePath_ + QStringLiteral(".lock");
  QString failure;
  std::unique_ptr<ExclusiveFileLock> lock = ExclusiveFileLock::acquire(path, failure);
  if (!lock && required) fileSystemFailure(QStringLiteral("lock"), path, failure);
  return lock;
}

#ifdef Q_OS_WIN

std::optional<QByteArray> JsonFileDemoStore::readBytes() const {
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) {
    // A missing file or folder means nothing was saved yet.
    if (!QFileInfo::exists(filePath_)) return std::nullopt;
    fileSystemFailure(QStringLiteral("read"), filePath_, file.errorString());
  }
  if (!QFileInfo(filePath_).isFile()) refuseNonRegular(filePath_);
  refuseOversized(QStringLiteral("read"), filePath_, file.size());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) fileSystemFailure(QStringLiteral("read"), filePath_, file.errorString());
  return bytes;
}

#else

std::optional<QByteArray> JsonFileDemoStore::readBytes() const {
  const QString action = QStringLiteral("read");
  // Without O_NONBLOCK the open of a FIFO waits for a writer for good.
  const int descriptor = ::open(QFile::encodeName(filePath_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    // A missing file or folder means nothing was saved yet.
    if (!QFileInfo::exists(filePath_)) return std::nullopt;
    fileSystemFailure(action, filePath_, QString::fromStdString(std::generic_category().message(error)));
  }
  const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    fileSystemFailure(action, filePath_, QString::fromStdString(std::generic_category().message(errno)));
  }
  if (!S_ISREG(status.st_mode)) refuseNonRegular(filePath_);
  refuseOversized(action, filePath_, status.st_size);

  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(status.st_size));
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      fileSystemFailure(action, filePath_, QString::fromStdString(std::generic_category().message(errno)));
    }
    // The file may have grown since it was measured.
    refuseOversized(action, filePath_, bytes.size() + count);
    bytes.append(chunk.data(), static_cast<qsizetype>(count));
  }
  return bytes;
}

#endif

SnapshotPtr JsonFileDemoStore::adopt(const std::optional<QByteArray>& stored) {
  known_ = digestOf(stored);
  if (!stored) return nullptr;
  // A byte-order mark stays a character, so the JSON reader refuses it.
  if (!isAscii(*stored) && !decodeUtf8Strictly(*stored)) {
    throw InvalidDemoDataException(QStringLiteral("Invalid UTF-8: the file holds a malformed byte sequence."));
  }
  // Read from the bytes themselves: a large file that is no document is
  // refused before any copy of it is made.
  return DemoSnapshotCodec::decodeUtf8(std::string_view(stored->constData(), static_cast<std::size_t>(stored->size())));
}

SnapshotPtr JsonFileDemoStore::readFile() {
  removeSaveLeftovers();
  // A copy that cannot make the lock file (no folder yet, or one it cannot
  // write) cannot replace the document there either, so it reads unlocked.
  const std::unique_ptr<ExclusiveFileLock> lock = lockDocument(false);
  return adopt(readBytes());
}

void JsonFileDemoStore::writeFile(const DashboardSnapshot& snapshot) {
  removeSaveLeftovers();
  const std::string encoded = DemoSnapshotCodec::encodeUtf8(snapshot);
  refuseOversized(QStringLiteral("save"), filePath_, static_cast<qint64>(encoded.size()));
  makeFolder(QFileInfo(filePath_).absolutePath());
  // Held until the new document is in place: another copy's replace cannot
  // fall between this check and this replace.
  const std::unique_ptr<ExclusiveFileLock> lock = lockDocument(true);
  // Another running copy may have saved since this store last read or
  // wrote the document: its change is never overwritten.
  const std::optional<QByteArray> current = readBytes();
  if (known_ && digestOf(current) != *known_) {
    adopt(current);
    throw DemoDocumentChangedException();
  }
  // The user's stored data is never overwritten by a save that could not
  // first read it.
  adopt(current);

  replaceFileDurably(filePath_, QByteArrayView(encoded.data(), static_cast<qsizetype>(encoded.size())), kScratchPrefix,
                     sync_);
  known_ = digestOf(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())));
}

std::unique_ptr<JsonFileDemoStore> createDefaultDemoStore() {
  QString folder;
  if (qEnvironmentVariableIsSet("APPDATA")) {
    folder = qEnvironmentVariable("APPDATA");
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
      throw StateError(QStringLiteral("No absolute user data directory is available for DEMO data."));
    }
  } else {
#ifdef Q_OS_WIN
    throw StateError(QStringLiteral("No absolute user data directory is available for DEMO data."));
#else
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
      throw StateError(QStringLiteral("No absolute user data directory is available for DEMO data."));
    }
#endif
  }
  return std::make_unique<JsonFileDemoStore>(folder + QStringLiteral("/carvelo/demo-v1.json"));
}

}  // namespace carvelo
