#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/errors.h"

#include <QString>

namespace carvelo {

// A save refused because another running copy of the program changed the
// document since this one read or wrote it; the newer document is loaded.
class DemoDocumentChangedException : public CarveloError {
 public:
  DemoDocumentChangedException()
      : CarveloError(QStringLiteral(
            "Another copy of CARVELO changed the demo data. Its newer data is now shown; make your change again.")) {}
};

// Where the demo mode keeps its whole business state between runs. Calls
// block: the repository that owns the store makes them from its own
// operation queue, one at a time.
class DemoStore {
 public:
  virtual ~DemoStore() = default;

  // The stored snapshot, or null when nothing has been stored yet. Throws
  // when a stored document exists but cannot be read.
  virtual SnapshotPtr load() = 0;

  // Replaces the stored document. Throws, leaving the previous document in
  // place, when the snapshot or the current document cannot be handled.
  virtual void save(const DashboardSnapshot& snapshot) = 0;
};

}  // namespace carvelo
