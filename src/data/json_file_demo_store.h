#pragma once

#include "data/demo_store.h"
#include "data/durable_file.h"
#include "data/file_lock.h"
#include "data/operation_queue.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace carvelo {

// The demo document file: the snapshot document as UTF-8 JSON. It runs its
// file operations one at a time, refuses to read a damaged or newer
// document, never overwrites a file it cannot read, and replaces the file
// durably (replaceFileDurably) so that a crash never leaves half a document
// at the target. Its first operation removes the scratch folders of saves
// that a killed process left beside the document.
class JsonFileDemoStore : public DemoStore {
 public:
  explicit JsonFileDemoStore(QString filePath, SyncToDisk sync = &syncToDisk);

  const QString& filePath() const { return filePath_; }

  // Null when there is no file yet; InvalidDemoDataException ("Invalid
  // UTF-8: ...", "Invalid JSON: ...", or the codec's sentence),
  // IncompatibleDemoDataException, or a StateError for a file-system failure.
  SnapshotPtr load() override;
  // Encodes first, then checks the current file can be read and is the one
  // this store last read or wrote (DemoDocumentChangedException when another
  // copy changed it), then replaces it; a StateError when the write fails,
  // with the previous document left in place. The check and the replace are
  // one step under the document's lock, so two copies saving at once never
  // lose a save that succeeded.
  void save(const DashboardSnapshot& snapshot) override;

  // The prefix of the scratch folders of a save.
  static inline const QString kScratchPrefix = QStringLiteral(".carvelo-demo-");
  // The largest document read or written: far above any real demo document,
  // so that a wrong file is refused before it fills the memory.
  static constexpr qint64 kMaxDocumentBytes = qint64{256} * 1024 * 1024;

 private:
  void removeSaveLeftovers();
  // "<document>.lock", held across each read and each check and replace.
  std::unique_ptr<ExclusiveFileLock> lockDocument(bool required) const;
  // The file's bytes, or nothing when there is no file. Refuses what is not
  // a regular file (after links) or is over the size bound, without
  // waiting on a FIFO or reading a device.
  std::optional<QByteArray> readBytes() const;
  SnapshotPtr readFile();
  // Takes `stored` as the document last read: the one a save may replace.
  SnapshotPtr adopt(const std::optional<QByteArray>& stored);
  void writeFile(const DashboardSnapshot& snapshot);

  QString filePath_;
  SyncToDisk sync_;
  bool leftoversRemoved_ = false;
  // The digest of the document last read or written, empty for "no file";
  // unset until the store first touches the file.
  std::optional<QByteArray> known_;
  std::unique_ptr<OperationQueue> queue_;
};

// The store of the demo mode: "carvelo/demo-v1.json" under APPDATA, which
// must be an absolute path when it is set; where it is unset outside
// Windows, the XDG data home stands in. StateError "No absolute user data
// directory is available for DEMO data." otherwise.
std::unique_ptr<JsonFileDemoStore> createDefaultDemoStore();

}  // namespace carvelo
