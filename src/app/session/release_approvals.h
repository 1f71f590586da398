#pragma once

#include "data/sync/staging_sync_check.h"

namespace carvelo {

// The release approvals a hosted workspace needs before it syncs, in the
// order the access screen lists them, with the sentence that asks for each.
struct ReleaseApproval {
  StagingSyncCheck check;
  const char* text;
};
inline constexpr ReleaseApproval kReleaseApprovals[] = {
    {StagingSyncCheck::ledgerParityApproved, "Ledger compatibility approval is required."},
    {StagingSyncCheck::correctionPolicyApproved, "Financial correction policy approval is required."},
    {StagingSyncCheck::stockAuthorityPolicyApproved, "Stock authority verification is required."},
};

}  // namespace carvelo
