#pragma once

#include "service/ledger/ledger_authority.h"

namespace carvelo::service {

// The day each fiscal year begins; issued invoice serials start again from 1 on it.
struct FiscalYearStart {
  int month = 7;
  int day = 16;
};

// Decides a commit with the device's own engine: the command's working set is read under row locks and turned
// into a local snapshot, the wire command back into its local command, and the engine runs on the accepted
// business date; a medicine command's stock check counts the units of the shop's other batches too, as a device
// holding the whole shop does. Its refusals become conflicts by their cause (`engineRefusalCode`,
// futureBusinessDate); a projected sale's allocation other than the engine's is `projectedSaleConflict`; new records
// take the global ids of the command's slots in order (`slotIds`; slotMismatch when the two do not pair up). Changed
// records leave at their next version; a sale draws the next invoice serial of its fiscal year, a new expense the
// shop's next expense index. Decides every command type of the ledger.
class EngineLedgerAuthority : public LedgerAuthority {
 public:
  explicit EngineLedgerAuthority(FiscalYearStart fiscalYearStart = {}) : fiscalYearStart_(fiscalYearStart) {}

  LedgerDecision decide(pg::Connection& c, const CommitContext& context, const Json& payload) const override;

 private:
  FiscalYearStart fiscalYearStart_;
};

}  // namespace carvelo::service
