/*
 * Turns a workspace's database into one encrypted file and such a file back into a database.
 * Export has the repository copy itself into a scratch folder, seals that copy beside it, deletes
 * the plaintext and hands the folder to the result. Restore decrypts into a scratch folder, checks
 * the database there and only then gives it to restoreLocalBackup. The two functions that return a
 * future do the long work in a fresh worker and report a failure as ProtectedBackupException.
 */
#include "data/local/protected_backup.h"

#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/untrusted_database.h"
#include "data/local/worker_futures.h"
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <thread>

namespace carvelo {

namespace format = backup_format;

namespace {

// Twenty attempts have nineteen waits of 100 ms between them, so a folder that will not go holds
// the caller for about 1.9 seconds plus the attempts themselves.
constexpr int kDeleteAttempts = 20;
constexpr auto kDeleteRetryDelay = std::chrono::milliseconds(100);
constexpr char kSqliteHeader[] = "SQLite format 3";  // and its terminating zero: 16 bytes
const QString kSnapshotName = QStringLiteral("snapshot.sqlite");
const QString kBackupName = QStringLiteral("backup.carvelobackup");

void require(bool condition) {
  if (!condition) throw ProtectedBackupException();
}

// Taken when anything is there, a dangling symbolic link included.
bool backupPathTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// A new private scratch folder inside `root`, which must be a directory
// itself and not a link to one.
std::unique_ptr<ScratchFolder> createScratch(const QString& root) {
  const QFileInfo info(root);
  require(!info.isSymLink() && info.isDir());
  std::unique_ptr<ScratchFolder> folder = ScratchFolder::create(root, kProtectedScratchPrefix);
  require(folder != nullptr);
  return folder;
}

// Removes a scratch folder after a failure, which is the one reported.
void discardScratch(ScratchFolder& folder) {
  try {
    deletePlaintextScratch(folder.release());
  } catch (...) {
  }
}

std::int64_t databaseUserVersion(sqlite::Connection& connection) {
  auto query = connection.prepare("PRAGMA user_version");
  require(query.step());
  return query.columnInt64(0);
}

// Seals the plaintext copy at `snapshotPath` into the new file `backupPath`.
void encrypt(const QString& snapshotPath, const SecretBuffer& passphrase, const QString& backupPath,
             const BackupProgress& progress) {
  format::Header header;
  {
    // The connection lives only in this block, so it is closed before the file's raw bytes are
    // read below.
    sqlite::Connection copy = sqlite::Connection::open(snapshotPath, sqlite::Connection::kReadOnly);
    const std::int64_t schema = databaseUserVersion(copy);
    // The reader accepts the same schema range, so a copy outside it is refused now and not when
    // somebody tries to restore it.
    require(schema >= format::kMinSchema && schema <= format::kMaxSchema);
    header.schema = static_cast<int>(schema);
  }
  // Unbuffered, so that no copy of the plaintext stays in a stream buffer.
  QFile plaintext(snapshotPath);
  require(plaintext.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  const qint64 size = plaintext.size();
  require(size >= format::kMinPlaintextBytes && size <= format::kMaxPlaintextBytes);
  // Salt and nonce are new for each export. GCM loses its protection when one key seals two
  // messages under the same nonce, and a new salt gives the same passphrase another key.
  header.salt = format::secureRandom(format::kSaltBytes);
  header.nonce = format::secureRandom(format::kNonceBytes);
  header.createdUtc = DateTime::nowUtc();
  header.plaintextBytes = size;
  const SecretBuffer key = format::deriveKey(passphrase, header.salt);
  QFile sealed(backupPath);
  require(sealed.open(QIODevice::WriteOnly | QIODevice::NewOnly));
  format::sealStream(header, plaintext, key, sealed, progress);
  // A write error can stay hidden until buffered bytes reach the file, so flushing and closing are
  // both checked before the caller deletes the plaintext.
  require(sealed.flush());
  sealed.close();
  require(sealed.error() == QFileDevice::NoError);
}

// The authentic plaintext must be the database its header names.
void requireDatabase(const QString& snapshotPath, int schema) {
  {
    QFile file(snapshotPath);
    char start[sizeof kSqliteHeader] = {};
    require(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
            file.read(start, sizeof start) == static_cast<qint64>(sizeof start) &&
            std::memcmp(start, kSqliteHeader, sizeof kSqliteHeader) == 0);
  }
  sqlite::Connection copy = openUntrustedReadOnly(snapshotPath);
  // The header's schema is covered by the tag, so a difference here means the sealed database and
  // its header never belonged together.
  require(databaseUserVersion(copy) == schema);
}

}  // namespace

ProtectedBackupFile::ProtectedBackupFile(std::unique_ptr<ScratchFolder> folder) : folder_(std::move(folder)) {}

ProtectedBackupFile::~ProtectedBackupFile() = default;

QString ProtectedBackupFile::path() const { return folder_ ? folder_->filePath(kBackupName) : QString(); }

// Resetting an empty pointer does nothing, so a second call has no effect.
void ProtectedBackupFile::remove() { folder_.reset(); }

// The passphrase check, the scratch folder and the request for the copy belong to the calling
// thread. The worker waits for the copy and seals it without touching `repository`.
QFuture<std::shared_ptr<ProtectedBackupFile>> exportEncrypted(SqliteBusinessRepository& repository,
                                                              const QString& passphrase, const QString& scratchRoot,
                                                              BackupProgress progress) {
  using Result = std::shared_ptr<ProtectedBackupFile>;
  std::shared_ptr<SecretBuffer> secret;
  // Shared only to pass into the worker, which hands it on to the result.
  auto scratch = std::make_shared<std::unique_ptr<ScratchFolder>>();
  QFuture<void> copied;
  try {
    secret = std::make_shared<SecretBuffer>(format::checkedPassphrase(passphrase));
    *scratch = createScratch(scratchRoot);
    // Started last, so that no later step in this block can fail while the copy is being written
    // into the folder.
    copied = repository.backup((*scratch)->filePath(kSnapshotName));
  } catch (...) {
    // There is no folder yet when the passphrase was refused or the folder could not be made.
    if (*scratch) discardScratch(**scratch);
    return failedFuture<Result>(std::make_exception_ptr(ProtectedBackupException()));
  }
  return runInFreshWorker<Result>([copied, secret, scratch, progress = std::move(progress)]() mutable {
    ScratchFolder& folder = **scratch;
    const QString snapshot = folder.filePath(kSnapshotName);
    try {
      // Waiting also rethrows a failure of the copy, so an incomplete snapshot is never sealed.
      copied.waitForFinished();
      encrypt(snapshot, *secret, folder.filePath(kBackupName), progress);
      secret->wipe();
      // The plaintext goes before a result exists: if it cannot be deleted, the export fails and
      // the sealed file is discarded with the folder.
      deletePlaintextScratch(snapshot);
    } catch (...) {
      secret->wipe();
      discardScratch(folder);
      throw ProtectedBackupException();
    }
    // The folder's ownership moves out of the shared holder into the result, which from then on
    // decides how long the backup file lives.
    return std::make_shared<ProtectedBackupFile>(std::move(*scratch));
  });
}

void restoreEncryptedFrom(QIODevice& source, const SecretBuffer& passphrase, const QString& destination,
                          const QString& scratchRoot, const BackupProgress& progress) {
  // Checked before the slow key derivation, and again just before the database is written, because
  // a file may have appeared during the decryption.
  require(!destination.isEmpty() && !backupPathTaken(destination));
  const format::Layout layout = format::readPrefix(source);
  const SecretBuffer key = format::deriveKey(passphrase, layout.header.salt);
  const std::unique_ptr<ScratchFolder> scratch = createScratch(scratchRoot);
  try {
    const QString snapshot = scratch->filePath(kSnapshotName);
    QFile plaintext(snapshot);
    require(plaintext.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered));
    // Nothing reads the plaintext before the tag is verified; a failure
    // discards it with the scratch folder.
    format::openStream(source, layout, key, plaintext, progress);
    plaintext.close();
    require(plaintext.error() == QFileDevice::NoError);
    // Comes after openStream has verified the tag, so SQLite never opens bytes that were not
    // proved authentic.
    requireDatabase(snapshot, layout.header.schema);
    require(!backupPathTaken(destination));
    restoreLocalBackup(snapshot, destination).waitForFinished();
  } catch (...) {
    discardScratch(*scratch);
    throw;
  }
  // Unlike in the handler above, a failed deletion is reported here: a restore that leaves
  // plaintext behind counts as failed.
  deletePlaintextScratch(scratch->release());
}

QFuture<void> restoreEncrypted(const QString& backupPath, const QString& passphrase, const QString& destination,
                               const QString& scratchRoot, BackupProgress progress) {
  std::shared_ptr<SecretBuffer> secret;
  try {
    // The passphrase is checked and converted on the calling thread, so the worker captures only
    // the wipeable bytes and not the QString.
    secret = std::make_shared<SecretBuffer>(format::checkedPassphrase(passphrase));
    require(!destination.isEmpty());
  } catch (...) {
    return failedFuture<void>(std::make_exception_ptr(ProtectedBackupException()));
  }
  return runInFreshWorker<void>([backupPath, secret, destination, scratchRoot, progress = std::move(progress)] {
    try {
      require(!backupPathTaken(destination));
      QFile source(backupPath);
      require(source.open(QIODevice::ReadOnly));
      restoreEncryptedFrom(source, *secret, destination, scratchRoot, progress);
    } catch (...) {
      // Wiped here and not left to the last holder of the shared pointer, which may let go later.
      secret->wipe();
      throw ProtectedBackupException();
    }
    secret->wipe();
  });
}

void deletePlaintextScratch(const QString& directory) {
  for (int attempt = 1;; ++attempt) {
    // QFileInfo caches what it has read, so each round makes a new one to see the present state.
    const QFileInfo info(directory);
    if (!info.exists() && !info.isSymLink()) return;
    // Never follow a link out of the scratch place: remove the link itself.
    const bool removed =
        info.isDir() && !info.isSymLink() ? QDir(directory).removeRecursively() : QFile::remove(directory);
    if (removed) return;
    if (attempt == kDeleteAttempts) throw ProtectedBackupException();
    std::this_thread::sleep_for(kDeleteRetryDelay);
  }
}

}  // namespace carvelo
