#pragma once

#include "core/support/date_time.h"
#include "core/support/errors.h"

#include <QString>

namespace carvelo {

class LocalDatabase;

// Raised when a cycle's lease cannot be renewed: it lapsed or another
// worker took it.
class SyncLeaseLostException : public StateError {
 public:
  SyncLeaseLostException()
      : StateError(QStringLiteral("Synchronization lease expired or changed owner; this worker stopped.")) {}
};

// One cycle's hold on a replica (the `sync_lease` row): it keeps two
// cycles, of one process or of two, off the same replica, and lapses
// 180 s after its last renewal when its holder died. A row whose end cannot
// be read never lapses: it holds until its owner renews or releases it.
class SyncLease {
 public:
  static constexpr int kSeconds = 180;

  explicit SyncLease(QString owner) : owner_(std::move(owner)) {}
  const QString& owner() const { return owner_; }

  // Takes the lease in a transaction of its own unless a lease of any owner
  // still holds; answers whether it was taken.
  bool acquire(LocalDatabase& database, const DateTime& now) const;
  // Moves the lease's end to 180 s from `now`, inside the caller's
  // transaction when one is open; SyncLeaseLostException unless this owner
  // still holds the lease.
  void renew(LocalDatabase& database, const DateTime& now) const;
  // Removes the lease row when this owner holds it.
  void release(LocalDatabase& database) const;

 private:
  QString owner_;
};

}  // namespace carvelo
