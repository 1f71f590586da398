#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "data/sync/incoming_applier.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace carvelo {

class LocalDatabase;

// Applies pages of the hosted service's journal to a replica, each all or nothing in one write transaction:
// it checks the page and every entry, skips entries it applied before (when they come back unchanged), hands
// each new entry to the observer and then to the applier (accepted entries) or records its conflict, keeps
// every entry in the inbox and moves the checkpoint with them. A failure of any step, the applier's and the
// observer's included, leaves the replica as it was (FormatError with the step's sentence for a bad page).
class DurableInbox {
 public:
  DurableInbox(LocalDatabase& database, IncomingApplier& applier, JournalEntryObserver observer = {});

  // The journal cursor up to which the replica has applied the journal.
  std::int64_t cursor();

  // `time` stamps the page's inbox and conflict rows.
  void applyPage(const Json& page, const DateTime& time);
  // Pages that follow one another, applied in one write transaction, all or
  // nothing: the applier is told of each page as by applyPage, and once of
  // the commit, so it suits one that checks the replica after the last.
  void applyPages(const std::vector<const Json*>& pages, const DateTime& time);

  // Test seam: runs once a page is written, just before its COMMIT; an
  // empty function removes the hook.
  static void setBeforeCommitHookForTesting(std::function<void()> hook);

 private:
  static void checkShape(const Json& page);
  void applyInTransaction(const Json& page, const QString& stamp);

  LocalDatabase& database_;
  IncomingApplier& applier_;
  JournalEntryObserver observer_;
};

}  // namespace carvelo
