#include "data/json_file_demo_store.h"

#include "core/models/errors.h"
#include "data/demo_data_exceptions.h"
#include "data/demo_snapshot_codec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <system_error>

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

JsonFileDemoStore::JsonFileDemoStore(QString filePath)
    : filePath_(std::move(filePath)), queue_(std::make_unique<OperationQueue>()) {}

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
  const std::optional<QByteArray> stored = readBytes();
  known_ = digestOf(stored);
  if (!stored) return nullptr;
  const QByteArray& bytes = *stored;

  // Strict UTF-8: a byte-order mark is kept as a character, so the JSON
  // reader refuses it instead of it being dropped silently.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
  const QString text = decoder(bytes);
  if (decoder.hasError()) {
    throw InvalidDemoDataException(QStringLiteral("Invalid UTF-8: the file holds a malformed byte sequence."));
  }
  return DemoSnapshotCodec::decode(text);
}

void JsonFileDemoStore::writeFile(const DashboardSnapshot& snapshot) {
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

  const QFileInfo target(filePath_);
  if (!QDir().mkpath(target.absolutePath())) {
    fileSystemFailure(QStringLiteral("create"), target.absolutePath(), QStringLiteral("the folder cannot be made"));
  }
  QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.carvelo-demo-XXXXXX"));
  if (!scratch.isValid()) fileSystemFailure(QStringLiteral("create"), scratch.path(), scratch.errorString());
  const QString temporaryPath = scratch.filePath(QStringLiteral("snapshot.json"));

  QFile file(temporaryPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    fileSystemFailure(QStringLiteral("write"), temporaryPath, file.errorString());
  }
  const qint64 written = file.write(encoded.data(), static_cast<qint64>(encoded.size()));
  const bool flushed = file.flush();
  file.close();
  if (written != static_cast<qint64>(encoded.size()) || !flushed || file.error() != QFileDevice::NoError) {
    fileSystemFailure(QStringLiteral("write"), temporaryPath, file.errorString());
  }
  // One rename replaces the previous document in a single step.
  std::error_code error;
  std::filesystem::rename(temporaryPath.toStdString(), filePath_.toStdString(), error);
  if (error) fileSystemFailure(QStringLiteral("replace"), filePath_, QString::fromStdString(error.message()));
  known_ = digestOf(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())));
  // The scratch folder goes with `scratch`; a failure to remove it is ignored.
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
