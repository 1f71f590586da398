#pragma once

#include "core/models/dashboard_snapshot.h"

namespace carvelo {

// The last step of every snapshot read: the records must fit together (ids
// unique, references resolvable, stock and totals reconciled, ledger records
// consistent with the trade). InvalidDemoDataException with one sentence.
void validateRelations(const DashboardSnapshot& snapshot);

}  // namespace carvelo
