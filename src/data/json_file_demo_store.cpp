#include "data/json_file_demo_store.h"

#include "core/models/errors.h"
#include "core/models/strict_utf8.h"
#include "data/demo_data_exceptions.h"
#include "data/demo_snapshot_codec.h"
#include "data/scratch_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace carvelo {
namespace {

[[noreturn]] void fileSystemFailure(const QString& action, const QString& path, const QString& reason) {
  throw StateError(QStringLiteral("Could not %1 %2: %3").arg(action, path, reason));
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
  return queue_->run<SnapshotPtr>([this] { return readFile(); }).result();
}

void JsonFileDemoStore::save(const DashboardSnapshot& snapshot) {
  queue_
      ->run<bool>([this, &snapshot] {
        writeFile(snapshot);
        return true;
      })
      .result();
}

std::optional<QByteArray> JsonFileDemoStore::readBytes() const {
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) {
    // A missing file or folder means nothing was saved yet.
    if (!QFileInfo::exists(filePath_)) return std::nullopt;
    fileSystemFailure(QStringLiteral("read"), filePath_, file.errorString());
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) fileSystemFailure(QStringLiteral("read"), filePath_, file.errorString());
  return bytes;
}

SnapshotPtr JsonFileDemoStore::readFile() {
  removeSaveLeftovers();
  const std::optional<QByteArray> stored = readBytes();
  known_ = digestOf(stored);
  if (!stored) return nullptr;
  const QByteArray& bytes = *stored;

  // A byte-order mark stays a character, so the JSON reader refuses it.
  const std::optional<QString> text = decodeUtf8Strictly(bytes);
  if (!text) {
    throw InvalidDemoDataException(QStringLiteral("Invalid UTF-8: the file holds a malformed byte sequence."));
  }
  return DemoSnapshotCodec::decode(*text);
}

void JsonFileDemoStore::writeFile(const DashboardSnapshot& snapshot) {
  removeSaveLeftovers();
  const std::string encoded = DemoSnapshotCodec::encodeUtf8(snapshot);
  // Another running copy may have saved since this store last read or
  // wrote the document: its change is never overwritten.
  const std::optional<QByteArray> current = readBytes();
  if (known_ && digestOf(current) != *known_) {
    readFile();
    throw DemoDocumentChangedException();
  }
  // The user's stored data is never overwritten by a save that could not
  // first read it.
  readFile();

  replaceFileDurably(filePath_, QByteArrayView(encoded.data(), static_cast<qsizetype>(encoded.size())),
                     kScratchPrefix, sync_);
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
