#pragma once

#include "core/support/json.h"

#include <QString>

#include <cstdint>

namespace carvelo::wire {

// One accepted record of the hosted ledger: the record in canonical wire
// form under its global id, and its version in the ledger after the
// operation that produced it.
struct LedgerEffect {
  QString collection;  // a wire collection
  QString recordId;    // the global id
  std::int64_t version = 0;
  Json record;

  // {"collection", "recordId", "version", "record"}, in this order.
  Json toJson() const;
};

}  // namespace carvelo::wire
