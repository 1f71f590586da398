#pragma once

#include "core/engine/apply_command.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"

#include <QStringList>

#include <vector>

namespace carvelo::bench {

// Sizes of the generated shop. `full` is a busy pharmacy after three years;
// the smaller ones divide every count, not the length of the history.
// `tiny` and `small` are for tests that store a whole generated shop.
enum class SnapshotScale { full, half, quarter, tiny, small };

struct SnapshotSizes {
  int medicines = 0;
  int batches = 0;
  int sales = 0;      // each with about three lines
  int purchases = 0;  // a target: deliveries follow the stock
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

// One command of the shop's history, on day `day` of it (0 is the first).
struct HistoryStep {
  int day = 0;
  BusinessCommand command;
  // The generator's ids of what the command makes that later ones name: a
  // registration's medicine and lot, a delivery's new lots in item order, a sale.
  QStringList made;
};

// The commands that build the same shop through the engines, in the order
// the generator made it, naming records by the generator's ids (the engines
// give medicines and batches ids of their own, so a replay maps them).
// A medicine is registered with its opening lot, or empty with the lot of
// its first delivery, which then restocks it. The engines may allocate a
// sale from another of two lots expiring the same day, so a replay keeps
// an adjustment within what its batch holds.
std::vector<HistoryStep> largeShopHistory(SnapshotScale scale);

}  // namespace carvelo::bench
