#include "data/local/protected_backup.h"

#include "data/local/worker_futures.h"
#include "data/local/protected_backup_format.h"
#include "data/local/secret_buffer.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/untrusted_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace carvelo {

namespace format = backup_format;

namespace {

constexpr int kDeleteAttempts = 20;
constexpr auto kDeleteRetryDelay = std::chrono::milliseconds(100);
constexpr char kSqliteHeader[] = "SQLite format 3";  // and its terminating zero: 16 bytes

void require(bool condition) {
  if (!condition) throw ProtectedBackupException();
}

// Taken when anything is there, a dangling symbolic link included.
bool pathTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

QString snapshotPathIn(const QString& scratch) { return scratch + QStringLiteral("/snapshot.sqlite"); }

// A new private directory "carvelo-protected-…" inside `root`, which must be
// a directory itself and not a link to one.
QString createTemporary(const QString& root) {
  const QFileInfo info(root);
  require(!info.isSymLink() && info.isDir());
  QTemporaryDir scratch(root + QStringLiteral("/carvelo-protected-XXXXXX"));
  require(scratch.isValid());
  scratch.setAutoRemove(false);
  return scratch.path();
}

// The whole file, 100 bytes to 64 MiB, read unbuffered so that no copy of
// the plaintext stays behind in a stream buffer.
SecretBuffer readBounded(const QString& path) {
  QFile file(path);
  require(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  const qint64 size = file.size();
  require(size >= format::kMinPlaintextBytes && size <= format::kMaxPlaintextBytes);
  SecretBuffer bytes(static_cast<std::size_t>(size));
  qint64 done = 0;
  while (done < size) {
    const qint64 read = file.read(reinterpret_cast<char*>(bytes.data()) + done, size - done);
    require(read > 0);
    done += read;
  }
  return bytes;
}

std::int64_t userVersion(sqlite::Connection& connection) {
  auto query = connection.prepare("PRAGMA user_version");
  require(query.step());
  return query.columnInt64(0);
}

QByteArray encrypt(const QString& snapshotPath, const SecretBuffer& passphrase) {
  const SecretBuffer plaintext = readBounded(snapshotPath);
  format::Header header;
  {
    sqlite::Connection copy = sqlite::Connection::open(snapshotPath, sqlite::Connection::kReadOnly);
    const std::int64_t schema = userVersion(copy);
    require(schema >= format::kMinSchema && schema <= format::kMaxSchema);
    header.schema = static_cast<int>(schema);
  }
  header.salt = format::secureRandom(format::kSaltBytes);
  header.nonce = format::secureRandom(format::kNonceBytes);
  header.createdUtc = DateTime::nowUtc();
  header.plaintextBytes = static_cast<std::int64_t>(plaintext.size());
  const SecretBuffer key = format::deriveKey(passphrase, header.salt);
  return format::seal(header, plaintext, key);
}

void writeNewFile(const QString& path, const SecretBuffer& bytes) {
  QFile file(path);
  require(file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const qint64 written =
        file.write(reinterpret_cast<const char*>(bytes.data()) + done, static_cast<qint64>(bytes.size() - done));
    require(written > 0);
    done += static_cast<std::size_t>(written);
  }
  require(file.flush());
  file.close();
  require(file.error() == QFileDevice::NoError);
}

void requireSchema(const QString& snapshotPath, int schema) {
  sqlite::Connection copy = openUntrustedReadOnly(snapshotPath);
  require(userVersion(copy) == schema);
}

void restore(const QByteArray& file, const SecretBuffer& passphrase, const QString& destination,
             const QString& scratchRoot) {
  require(!pathTaken(destination));
  const format::Layout layout = format::readLayout(file);
  SecretBuffer plaintext;
  {
    const SecretBuffer key = format::deriveKey(passphrase, layout.header.salt);
    plaintext = format::open(file, layout, key);
  }
  QString scratch;
  try {
    require(static_cast<std::int64_t>(plaintext.size()) == layout.header.plaintextBytes);
    require(std::memcmp(plaintext.data(), kSqliteHeader, sizeof kSqliteHeader) == 0);
    scratch = createTemporary(scratchRoot);
    const QString snapshot = snapshotPathIn(scratch);
    writeNewFile(snapshot, plaintext);
    plaintext.wipe();
    requireSchema(snapshot, layout.header.schema);
    require(!pathTaken(destination));
    restoreLocalBackup(snapshot, destination).waitForFinished();
  } catch (...) {
    plaintext.wipe();
    if (!scratch.isEmpty()) {
      try {
        deletePlaintextScratch(scratch);
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
  deletePlaintextScratch(scratch);
}

}  // namespace

QFuture<QByteArray> exportEncrypted(SqliteBusinessRepository& repository, const QString& passphrase,
                                    const QString& scratchRoot) {
  std::shared_ptr<SecretBuffer> secret;
  QString scratch;
  QFuture<void> copied;
  try {
    secret = std::make_shared<SecretBuffer>(format::checkedPassphrase(passphrase));
    scratch = createTemporary(scratchRoot);
    copied = repository.backup(snapshotPathIn(scratch));
  } catch (...) {
    if (!scratch.isEmpty()) {
      try {
        deletePlaintextScratch(scratch);
      } catch (...) {
        // Reported as the same failure below.
      }
    }
    return failedFuture<QByteArray>(std::make_exception_ptr(ProtectedBackupException()));
  }
  return runInFreshWorker<QByteArray>([copied, secret, scratch]() mutable {
    QByteArray bytes;
    try {
      copied.waitForFinished();
      bytes = encrypt(snapshotPathIn(scratch), *secret);
    } catch (...) {
      secret->wipe();
      try {
        deletePlaintextScratch(scratch);
      } catch (...) {
        // Reported as the same failure below.
      }
      throw ProtectedBackupException();
    }
    secret->wipe();
    deletePlaintextScratch(scratch);
    return bytes;
  });
}

QFuture<void> restoreEncrypted(const QByteArray& bytes, const QString& passphrase, const QString& destination,
                               const QString& scratchRoot) {
  std::shared_ptr<SecretBuffer> secret;
  try {
    secret = std::make_shared<SecretBuffer>(format::checkedPassphrase(passphrase));
    require(bytes.size() <= format::kMaxFileBytes && !destination.isEmpty());
  } catch (...) {
    return failedFuture<void>(std::make_exception_ptr(ProtectedBackupException()));
  }
  // A buffer of its own: the caller may change or drop its bytes meanwhile.
  const QByteArray own(bytes.constData(), bytes.size());
  return runInFreshWorker<void>([own, secret, destination, scratchRoot] {
    try {
      restore(own, *secret, destination, scratchRoot);
    } catch (...) {
      secret->wipe();
      throw ProtectedBackupException();
    }
    secret->wipe();
  });
}

void deletePlaintextScratch(const QString& directory) {
  for (int attempt = 1;; ++attempt) {
    const QFileInfo info(directory);
    if (!info.exists() && !info.isSymLink()) return;
    // Never follow a link out of the scratch place: remove the link itself.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(directory).removeRecursively()
                                                            : QFile::remove(directory);
    if (removed) return;
    if (attempt == kDeleteAttempts) throw ProtectedBackupException();
    std::this_thread::sleep_for(kDeleteRetryDelay);
  }
}

}  // namespace carvelo
