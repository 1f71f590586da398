#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace carvelo {

// True when `path` is `directory` or lies inside it. Both are compared as
// Qt writes paths, with "/" as the separator on every platform, and
// without regard to case on Windows.
bool pathIsWithin(const QString& path, const QString& directory);

// The paths recovery must never delete or write into: the active
// workspace database and every backup file picked for a preview. The set
// only grows; workers read it while the UI thread adds to it.
class RecoveryProtectedPaths {
 public:
  explicit RecoveryProtectedPaths(const QString& activeWorkspace);

  void add(const QString& path);
  QStringList paths() const;

  // StateError when `directory` does not exist or is, or contains, a
  // protected path (by its absolute and by its resolved form).
  void assertUnprotected(const QString& directory) const;

 private:
  mutable std::mutex mutex_;
  QStringList paths_;
};

}  // namespace carvelo
