#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace carvelo {

// A private working folder "<parent>/<prefix>XXXXXX" that this process
// claims while the object lives, so that the start-up sweep of another
// running copy leaves it alone. Unless released, the folder and all it holds
// are removed with the object (a failure to remove is ignored).
class ScratchFolder {
 public:
  // Null when the folder cannot be made; `parent` must exist.
  static std::unique_ptr<ScratchFolder> create(const QString& parent, const QString& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const QString& path() const { return path_; }
  QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

  // Ends the claim and leaves the folder to the caller, who removes it.
  QString release();

 private:
  explicit ScratchFolder(QString path);

  QString path_;
  QLockFile claim_;
  bool released_ = false;
};

// Removes every "<prefix>*" folder in `parent` that no running process
// claims: what a killed process left behind. Links and files under such
// names are left alone, as is everything else in `parent`.
void removeAbandonedScratch(const QString& parent, const QString& prefix);

}  // namespace carvelo
