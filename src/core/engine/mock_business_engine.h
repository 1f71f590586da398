#pragma once

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

namespace carvelo {

// Turns one snapshot into the next for the trade commands: a sale, a
// purchase and a stock adjustment. Made afresh for every command; it never
// changes its snapshot. An exact replay of an earlier command returns the
// very snapshot it was given; a refusal is a BusinessValidationException with
// one entry and leaves nothing behind.
class MockBusinessEngine {
 public:
  explicit MockBusinessEngine(SnapshotPtr snapshot);

  SnapshotPtr confirmSale(const CreateSaleCommand& command) const;
  SnapshotPtr confirmPurchase(const CreatePurchaseCommand& command) const;
  SnapshotPtr adjustStock(const AdjustStockCommand& command) const;

 private:
  SnapshotPtr snapshot_;
};

}  // namespace carvelo
