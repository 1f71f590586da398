#pragma once

#include "service/identity/unix_clock.h"
#include "service/ledger/ledger_authority.h"
#include "service/ledger/push_request.h"
#include "service/store/pg_connection.h"

#include <string>
#include <vector>

namespace carvelo::service {

// An entry over this many bytes would not fit a page of one: its operation is a conflict entryTooLarge.
inline constexpr std::size_t kMaxJournalEntryBytes = 1'900'000;

// Decides and journals a push in one transaction that locks the shop first, so that the shop's cursors follow
// each other without gaps, and answers {"results":[...]} once it committed. Per operation, in order: a replay
// (same id) answers its journalled result when device, seq and operation are the same, else the whole push is
// refused (409 operationReused); a seq other than the device's next refuses the whole push (409 sequenceGap);
// then the operation is decided (conflicts invalidOperation, permissionDenied, versionMismatch or invalidCommand by
// `versionsToCheck`, the authority's own, entryTooLarge) and journalled with its records and the device's sequence.
// Refusals of the device's access are those of every shop route.
class PushCommitter {
 public:
  // `offlineActions`: the command types devices may project themselves, decided as their devices listed them.
  PushCommitter(const LedgerAuthority& authority, UnixClock clock, std::vector<std::string> offlineActions)
      : authority_(authority), clock_(std::move(clock)), offlineActions_(std::move(offlineActions)) {}

  std::string commit(pg::Connection& db, const std::string& shopId, const std::string& uid,
                     const PushRequest& request) const;

 private:
  const LedgerAuthority& authority_;
  UnixClock clock_;
  std::vector<std::string> offlineActions_;
};

}  // namespace carvelo::service
