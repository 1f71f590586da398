#pragma once

#include "core/support/json.h"

namespace carvelo {

class LocalDatabase;
class WrittenRows;

// Settles the echo of an operation this device applied locally and the
// hosted service accepted: the accepted records must be exactly those the
// device wrote (compared in local form), the accepted versions are
// recorded, and the one value only the service assigns, a sale's issued
// invoice number, is taken over. It never rewrites a local financial
// record; any difference stops the page for review (LedgerReviewRequired).
// Runs inside the inbox's page transaction.
class LedgerV2OwnAcceptance {
 public:
  // The sale rows it writes are noted in `written` when given, for the
  // page check of the page it runs in.
  explicit LedgerV2OwnAcceptance(WrittenRows* written = nullptr) : written_(written) {}

  void applyOwnAcceptance(LocalDatabase& database, const Json& entry) const;

 private:
  WrittenRows* written_;
};

}  // namespace carvelo
