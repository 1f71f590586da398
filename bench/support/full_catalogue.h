#pragma once

#include "core/records/dashboard_snapshot.h"

namespace carvelo::bench {

inline constexpr int kFullCatalogueMedicines = 5000;
inline constexpr int kFullCatalogueBatches = 15000;

// The three-year shop at full size with its catalogue grown to 5,000
// medicines and 15,000 batches: the added medicines repeat the generated
// ones under new names, each with stocked batches and their opening
// balances, and no sales. Built once and shared, like largeSnapshot.
SnapshotPtr fullCatalogueSnapshot();

}  // namespace carvelo::bench
