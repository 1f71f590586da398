#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace carvelo {

namespace {

const QString kClaimName = QStringLiteral(".claim");

QString claimOf(const QString& folder) { return folder + QLatin1Char('/') + kClaimName; }

// A claim its process did not get to fill in (killed between making and
// writing it) names no process to ask about. The lock its owner takes on
// the file right after making it decides instead: the system drops it when
// the owner dies.
bool ownerlessClaimIsAbandoned(const QString& claim) {
#ifdef Q_OS_WIN
  // A live owner keeps the file open without sharing its deletion.
  return QFile::remove(claim);
#else
  const int descriptor = ::open(QFile::encodeName(claim).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  ::close(descriptor);
  return free;
#endif
}

}  // namespace

ScratchFolder::ScratchFolder(QString path) : path_(std::move(path)), claim_(claimOf(path_)) {
  // A claim stays good for as long as its process runs, however long.
  claim_.setStaleLockTime(0);
}

std::unique_ptr<ScratchFolder> ScratchFolder::create(const QString& parent, const QString& prefix) {
  QTemporaryDir made(parent + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
  if (!made.isValid()) return nullptr;
  made.setAutoRemove(false);
  std::unique_ptr<ScratchFolder> folder(new ScratchFolder(made.path()));
  if (!folder->claim_.tryLock(0)) {
    folder->released_ = true;
    QDir(made.path()).removeRecursively();
    return nullptr;
  }
  return folder;
}

ScratchFolder::~ScratchFolder() {
  if (!released_) QDir(release()).removeRecursively();
}

QString ScratchFolder::release() {
  // The claim goes first: its lock file is removed with it.
  claim_.unlock();
  released_ = true;
  return path_;
}

void removeAbandonedScratch(const QString& parent, const QString& prefix) {
  const QFileInfoList entries =
      QDir(parent).entryInfoList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir()) continue;
    const QString folder = entry.absoluteFilePath();
    QLockFile claim(claimOf(folder));
    claim.setStaleLockTime(0);
    // Taken only when no running process holds it (a dead one's is stale).
    if (claim.tryLock(0)) {
      claim.unlock();
    } else {
      qint64 owner = 0;
      QString host;
      QString application;
      // A claim that names its process was judged by tryLock.
      if (claim.getLockInfo(&owner, &host, &application)) continue;
      if (!ownerlessClaimIsAbandoned(claimOf(folder))) continue;
    }
    QDir(folder).removeRecursively();
  }
}

}  // namespace carvelo
