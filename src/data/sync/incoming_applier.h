#pragma once

#include "core/support/json.h"

#include <functional>

namespace carvelo {

class LocalDatabase;

// Writes one accepted journal entry of the hosted service into the replica, inside the caller's transaction.
class IncomingApplier {
 public:
  virtual ~IncomingApplier() = default;
  // Runs once as the page's transaction begins, before its first entry.
  virtual void beginPage(LocalDatabase& database) { (void)database; }
  virtual void apply(LocalDatabase& database, const Json& entry) = 0;
  // Runs once after the page's last entry, before its COMMIT: where a check of the whole replica belongs.
  virtual void finishPage(LocalDatabase& database) { (void)database; }
  // Runs once the page is committed; not after a failed page.
  virtual void pageCommitted(LocalDatabase& database) { (void)database; }
};

// Sees every journal entry new to the replica, inside the page's transaction, before it is applied.
using JournalEntryObserver = std::function<void(LocalDatabase& database, const Json& entry)>;

}  // namespace carvelo
