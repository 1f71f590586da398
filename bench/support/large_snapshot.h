#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"

#include <QStringList>

namespace carvelo::bench {

// Sizes of the generated shop. `full` is a busy pharmacy after three years;
// the smaller ones divide every count, not the length of the history.
// `tiny` and `small` are for tests that store a whole generated shop.
enum class SnapshotScale { full, half, quarter, tiny, small };

struct SnapshotSizes {
  int medicines = 0;
  int batches = 0;
  int sales = 0;           // each with about three lines
  int purchases = 0;       // a target: deliveries follow the stock
  int suppliers = 0;
  int customers = 0;       // registered customer parties
  int ledgerPayments = 0;  // payment records of customer and supplier payments
};

SnapshotSizes sizesOf(SnapshotScale scale);
const char* scaleName(SnapshotScale scale);

// The business day of every generated snapshot; the history covers the
// three years up to and including it.
DateTime largeSnapshotReferenceDate();
constexpr int kLargeSnapshotDays = 1096;

// The shop at one scale, built on first use and then shared by every caller
// of the process. Generation is deterministic (fixed seed, no clock) and
// takes a few seconds at full size, so benchmarks call it before timing.
SnapshotPtr largeSnapshot(SnapshotScale scale);

// A fresh build, bypassing the cache.
SnapshotPtr buildLargeSnapshot(SnapshotScale scale);

}  // namespace carvelo::bench
