/*
 * Decrypts a picked backup into a staging directory, offers it as a preview, and on request turns
 * that preview into a recovery package or prunes older packages. Each of the three operations goes
 * through exclusive(), which runs a start step on the calling thread and the file work on a
 * worker. The service, its workers and its previews share one ServiceState with the busy flag and
 * the protected paths. A preview can be retained only while open and only by the service that made
 * it, and retaining closes it. Closing a preview and pruning a package both check the protected
 * paths before deleting.
 */
#include "data/local/backup_recovery.h"

#include "data/local/backup_recovery_package.h"
#include "data/local/backup_recovery_protected_paths.h"
#include "data/local/protected_backup.h"
#include "data/local/protected_backup_format.h"
#include "data/local/secret_buffer.h"
#include "data/local/worker_futures.h"
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace carvelo {

namespace recovery_detail {

// Held through shared_ptr by the service, its running work and its previews, so it stays alive for
// a worker or preview that outlasts the service.
struct ServiceState {
  ServiceState(const QString& activeWorkspacePath, std::function<QString()> supportDirectory)
      : protectedPaths(activeWorkspacePath), supportDirectory(std::move(supportDirectory)) {}

  RecoveryProtectedPaths protectedPaths;
  // Called from recoveryArea() on a worker thread, so the function must not depend on the thread
  // that built the service.
  std::function<QString()> supportDirectory;
  std::atomic<bool> busy = false;
};

}  // namespace recovery_detail

namespace {

using recovery_detail::ServiceState;

// Runs `start` on the calling thread and the work it returns on a worker,
// unless another exclusive operation is running. The busy flag is cleared
// before the result is published, so the caller may start the next one as
// soon as it has the result.
template <typename T>
QFuture<T> exclusive(const std::shared_ptr<ServiceState>& state, const std::function<std::function<T()>()>& start) {
  const auto refused = [] { return failedFuture<T>(std::make_exception_ptr(BackupRecoveryException())); };
  // The exchange tests and sets the flag in one step, so only one of two simultaneous callers gets
  // past. The refused one leaves the flag alone, because it belongs to the running operation.
  if (state->busy.exchange(true)) return refused();
  std::function<T()> work;
  try {
    work = start();
  } catch (...) {
    state->busy = false;
    return refused();
  }
  return runInFreshWorker<T>([state, work = std::move(work)]() mutable -> T {
    try {
      T result = work();
      // Letting go of the work releases its captures, such as the preview or the passphrase copy,
      // while the flag is still set, so their cleanup cannot overlap the next operation.
      work = nullptr;
      state->busy = false;
      return result;
    } catch (...) {
      work = nullptr;
      state->busy = false;
      throw BackupRecoveryException();
    }
  });
}

// "<resolved support directory>/backup-recoveries-v1", created when missing.
QString recoveryArea(const ServiceState& state) {
  const QString support = state.supportDirectory();
  requireState(!support.isEmpty() && QDir().mkpath(support), "The application support directory is unavailable.");
  const QString resolved = QFileInfo(support).canonicalFilePath();
  requireState(!resolved.isEmpty(), "The application support directory is unavailable.");
  const QString area = resolved + QLatin1Char('/') + kRecoveryAreaName;
  const QFileInfo info(area);
  // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
  if (info.exists() || info.isSymLink()) {
    requireState(!info.isSymLink() && info.isDir(), "The recovery area is not a directory.");
  } else {
    requireState(QDir().mkdir(area), "The recovery area cannot be created.");
  }
  return area;
}

// The caller owns the directory: with auto-removal left on, it would vanish as soon as the local
// object goes out of scope.
QString createUniqueDirectory(const QString& parent, const char* prefix) {
  QTemporaryDir directory(parent + QLatin1Char('/') + QLatin1String(prefix) + QStringLiteral("XXXXXX"));
  requireState(directory.isValid(), "A recovery directory cannot be created.");
  directory.setAutoRemove(false);
  return directory.path();
}

void removeDirectoryQuietly(const QString& path) { QDir(path).removeRecursively(); }

void writeNewFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  requireState(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), "The recovery manifest cannot be written.");
  requireState(file.write(content) == content.size() && file.flush(), "The recovery manifest cannot be written.");
  file.close();
  // Closing can fail on its own, so the error state is read once more afterwards.
  requireState(file.error() == QFileDevice::NoError, "The recovery manifest cannot be written.");
}

QString databaseIn(const QString& directory) {
  return directory + QLatin1Char('/') + QLatin1String(recovery_package::kDatabaseName);
}

// A copy of the passphrase that is wiped when the last holder lets go.
std::shared_ptr<QString> secretCopy(const QString& passphrase) {
  // Built from the characters, so the text gets its own buffer; a plain QString copy would share
  // the caller's.
  return std::shared_ptr<QString>(new QString(passphrase.constData(), passphrase.size()), [](QString* text) {
    wipeText(*text);
    delete text;
  });
}

}  // namespace

// The path comes from folder_, since the parameter has been moved from by then. This relies on
// folder_ being declared before staging_.
StagedRecoveryPreview::StagedRecoveryPreview(std::shared_ptr<ServiceState> service,
                                             std::unique_ptr<ScratchFolder> staging, RecoverySummary summary)
    : service_(std::move(service)),
      folder_(std::move(staging)),
      staging_(folder_->path()),
      summary_(std::move(summary)) {}

StagedRecoveryPreview::~StagedRecoveryPreview() {
  try {
    discardLocked();
  } catch (...) {
    // A protected or undeletable staging directory stays.
  }
  // Still needed when the discard stopped at the protection check, which comes before its own
  // release.
  folder_->release();
}

// Fails at once instead of waiting while retain() holds the mutex on a worker, so the calling
// thread is not held up by an inspection or a digest.
void StagedRecoveryPreview::close() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  requireState(lock.owns_lock(), "The recovery preview is in use.");
  discardLocked();
}

// closed_ is set last, after the delete has succeeded, so close() can be called again after a
// failure.
void StagedRecoveryPreview::discardLocked() {
  if (closed_) return;
  service_->protectedPaths.assertUnprotected(staging_);
  folder_->release();
  requireState(QDir(staging_).removeRecursively(), "The recovery staging directory cannot be removed.");
  closed_ = true;
}

BackupRecoveryService::BackupRecoveryService(const QString& activeWorkspacePath,
                                             std::function<QString()> supportDirectory)
    : state_(std::make_shared<ServiceState>(activeWorkspacePath, std::move(supportDirectory))) {}

bool BackupRecoveryService::busy() const { return state_->busy; }

QStringList BackupRecoveryService::protectedPaths() const { return state_->protectedPaths.paths(); }

QFuture<RecoveryPreviewPtr> BackupRecoveryService::preview(std::shared_ptr<BackupImportSource> source,
                                                           const QString& passphrase, BackupProgress progress) {
  return exclusive<RecoveryPreviewPtr>(state_, [&]() -> std::function<RecoveryPreviewPtr()> {
    requireState(passphrase.size() >= backup_format::kMinPassphraseUnits &&
                     passphrase.size() <= backup_format::kMaxPassphraseUnits,
                 "The passphrase has the wrong length.");
    requireState(source != nullptr, "No backup file was picked.");
    // Registered before the worker starts, so the picked file is already protected when the first
    // directory is created. An empty local path adds nothing.
    state_->protectedPaths.add(source->localPath());
    // The worker's lambda holds everything by value: the enclosing one captures by reference, and
    // those parameters are gone once preview() has returned.
    return [state = state_, source, secret = secretCopy(passphrase), progress = std::move(progress)]() {
      // Opened before staging is created, so an unreadable source leaves no staging directory
      // behind.
      const std::unique_ptr<QIODevice> device = source->openRead();
      requireState(device != nullptr, "The backup file cannot be read.");
      std::unique_ptr<ScratchFolder> staging = ScratchFolder::create(recoveryArea(*state), kStagingPrefix);
      requireState(staging != nullptr, "A recovery directory cannot be created.");
      try {
        const SecretBuffer utf8 = backup_format::checkedPassphrase(*secret);
        // Decryption needs only the UTF-8 buffer, so the text copy is wiped before the long part
        // of the work rather than after it.
        wipeText(*secret);
        restoreEncryptedFrom(*device, utf8, databaseIn(staging->path()), staging->path(), progress);
        RecoverySummary summary = inspectRecoveryDatabase(databaseIn(staging->path()));
        return std::make_shared<StagedRecoveryPreview>(state, std::move(staging), std::move(summary));
      } catch (...) {
        try {
          deletePlaintextScratch(staging->release());
        } catch (...) {
          // The failure of the preview itself is the one reported.
        }
        throw;
      }
    };
  });
}

QFuture<RecoveredWorkspace> BackupRecoveryService::retain(RecoveryPreviewPtr preview) {
  return exclusive<RecoveredWorkspace>(state_, [&]() -> std::function<RecoveredWorkspace()> {
    return [state = state_, preview]() {
      requireState(preview != nullptr, "No recovery preview was given.");
      auto* staged = dynamic_cast<StagedRecoveryPreview*>(preview.get());
      requireState(staged != nullptr, "The recovery preview is not open here.");
      // Held until the package is complete, which keeps close() from deleting staging in the
      // middle of the move.
      std::lock_guard lock(staged->mutex_);
      // Comparing the state pointers refuses a preview of another service instance, which has its
      // own busy flag and protected paths.
      requireState(staged->service_ == state && !staged->closed_, "The recovery preview is not open here.");
      const QString package = createUniqueDirectory(recoveryArea(*state), recovery_package::kDirectoryPrefix);
      try {
        state->protectedPaths.assertUnprotected(staged->staging_);
        const QString stagedDatabase = databaseIn(staged->staging_);
        // Repeats the inspection made for the preview, so a staged file that no longer passes is
        // not retained.
        inspectRecoveryDatabase(stagedDatabase);
        const QString database = databaseIn(package);
        requireState(QFile::rename(stagedDatabase, database), "The recovered database cannot be moved.");
        // The digest is taken from the file in its final place. The manifest comes after the move,
        // so a package cut short before this point has none and does not validate.
        const QByteArray manifest = recovery_package::encodeManifest(
            QFileInfo(package).fileName(), recovery_package::digest(database), DateTime::nowUtc());
        writeNewFile(package + QLatin1Char('/') + QLatin1String(recovery_package::kManifestName), manifest);
        staged->discardLocked();
        return RecoveredWorkspace{database};
      } catch (...) {
        // Also reached when discardLocked() fails: the package then goes even though its manifest
        // is written, and the caller gets no path to it.
        removeDirectoryQuietly(package);
        throw;
      }
    };
  });
}

QFuture<int> BackupRecoveryService::applyRetention(std::optional<int> keep) {
  return exclusive<int>(state_, [&]() -> std::function<int()> {
    // Without a limit the recovery area is neither read nor created.
    if (!keep) return [] { return 0; };
    requireState(*keep >= 1 && *keep <= 100, "Keep 1 to 100 recovery packages.");
    return [state = state_, keep = *keep]() {
      struct Package {
        QString path;
        DateTime createdUtc;
      };
      std::vector<Package> packages;
      const QFileInfoList entries =
          QDir(recoveryArea(*state))
              .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
      for (const QFileInfo& entry : entries) {
        // Staging directories lie in the same area under another prefix and are passed over here.
        if (!entry.fileName().startsWith(QLatin1String(recovery_package::kDirectoryPrefix))) continue;
        const QString path = entry.absoluteFilePath();
        if (const auto createdUtc = recovery_package::validatedTime(path, state->protectedPaths)) {
          packages.push_back({path, *createdUtc});
        }
      }
      // Newest first; packages of equal time keep the name order of the listing.
      std::stable_sort(packages.begin(), packages.end(), [](const Package& a, const Package& b) {
        return a.createdUtc.fieldMicros() > b.createdUtc.fieldMicros();
      });
      int deleted = 0;
      // With keep = 2 and five validated packages, indexes 2, 3 and 4 are removed and 3 is
      // returned. A failure ends the run, but packages already deleted stay deleted.
      for (std::size_t i = static_cast<std::size_t>(keep); i < packages.size(); ++i) {
        state->protectedPaths.assertUnprotected(packages[i].path);
        requireState(QDir(packages[i].path).removeRecursively(), "A recovery package cannot be removed.");
        ++deleted;
      }
      return deleted;
    };
  });
}

}  // namespace carvelo
