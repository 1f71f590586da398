#pragma once

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <cstdint>
#include <vector>

namespace carvelo::bench {

// Valid everyday commands for a generated shop, found by scanning the
// snapshot (slow on a large one: build them once, outside any timing). Each
// is accepted by the engines as a new command, not a replay; `withSerial`
// gives a copy under a key and invoice not used before, so every benchmark
// iteration is a fresh command too.

// A counter sale of three medicines that are in stock on the business day,
// paid in full by a walk-in customer.
CreateSaleCommand saleCommand(const DashboardSnapshot& snapshot);
CreateSaleCommand withSerial(CreateSaleCommand command, std::int64_t serial);

// A delivery on credit from one distributor: more units of one of its
// current lots and a first lot of another medicine it supplies.
CreatePurchaseCommand purchaseCommand(const DashboardSnapshot& snapshot);
CreatePurchaseCommand withSerial(CreatePurchaseCommand command, std::int64_t serial);

// The registered customer with the most unpaid sales settles all of them.
RecordPayment customerPaymentCommand(const DashboardSnapshot& snapshot);
// The shop pays the distributor it owes most a round sum, oldest bills first.
RecordPayment supplierPaymentCommand(const DashboardSnapshot& snapshot);
RecordPayment withSerial(RecordPayment command, std::int64_t serial);

// One unit back to the shelf from each of the newest sale lines that still
// have a unit to return, newest first: `count` returns that can follow one another.
std::vector<ProcessReturn> customerReturnCommands(const DashboardSnapshot& snapshot, qsizetype count);
ProcessReturn withSerial(ProcessReturn command, std::int64_t serial);

// A utility bill paid today.
RecordOperatingExpense expenseCommand(const DashboardSnapshot& snapshot, std::int64_t serial);

// One unit counted in or out of a well-stocked batch; alternating signs
// keep the stock where it was.
AdjustStockCommand adjustmentCommand(const DashboardSnapshot& snapshot, std::int64_t serial);

}  // namespace carvelo::bench
