/*
 * Keeps the list of files recovery must not touch and refuses a directory whose removal would take
 * one of them along, comparing paths as cleaned text.
 */
#include "data/local/backup_recovery_protected_paths.h"

#include "core/support/errors.h"

#include <QDir>
#include <QFileInfo>

namespace carvelo {

namespace {

constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

}  // namespace

bool pathIsWithin(const QString& path, const QString& directory) {
  const QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(path));
  QString parent = QDir::cleanPath(QDir::fromNativeSeparators(directory));
  if (candidate.compare(parent, kPathCase) == 0) return true;
  // The separator stops a match on part of a name: "/a/backup2" is not within "/a/backup". A root
  // such as "/" already ends with it.
  if (!parent.endsWith(QLatin1Char('/'))) parent += QLatin1Char('/');
  return candidate.startsWith(parent, kPathCase);
}

RecoveryProtectedPaths::RecoveryProtectedPaths(const QString& activeWorkspace) { add(activeWorkspace); }

void RecoveryProtectedPaths::add(const QString& path) {
  // An empty text names no file (and would otherwise stand for the
  // current directory).
  if (path.isEmpty()) return;
  std::lock_guard lock(mutex_);
  if (!paths_.contains(path)) paths_.append(path);
}

QStringList RecoveryProtectedPaths::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

// Looks for protected paths inside the directory, not the reverse: with "/d/ws/shop.sqlite"
// protected, "/d/ws" is refused and "/d/ws/area" passes.
void RecoveryProtectedPaths::assertUnprotected(const QString& directory) const {
  const QString resolved = QFileInfo(directory).canonicalFilePath();
  if (resolved.isEmpty()) throw StateError(QStringLiteral("The recovery directory does not exist."));
  for (const QString& path : paths()) {
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    // canonicalFilePath() is empty for a missing file, so the absolute path stands in and the
    // place stays protected.
    const QString canonical = info.exists() ? info.canonicalFilePath() : absolute;
    if (pathIsWithin(absolute, resolved) || pathIsWithin(canonical, resolved)) {
      throw StateError(QStringLiteral("The recovery directory holds a protected file."));
    }
  }
}

}  // namespace carvelo
