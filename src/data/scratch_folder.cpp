#include "data/scratch_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace carvelo {

namespace {

const QString kClaimName = QStringLiteral(".claim");

QString claimOf(const QString& folder) { return folder + QLatin1Char('/') + kClaimName; }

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
  const QFileInfoList entries = QDir(parent).entryInfoList({prefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir()) continue;
    const QString folder = entry.absoluteFilePath();
    QLockFile claim(claimOf(folder));
    claim.setStaleLockTime(0);
    // Taken only when no running process holds it (a dead one's is stale).
    if (!claim.tryLock(0)) continue;
    claim.unlock();
    QDir(folder).removeRecursively();
  }
}

}  // namespace carvelo
