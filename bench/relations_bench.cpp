// The relation checks of a stored snapshot: the full check that every strict
// read runs (part of a workspace's cold load), and the incremental check of
// one write over the same shop. Generating the shop, the write and its diff
// happen before timing.

#include "support/bench_commands.h"
#include "support/large_snapshot.h"

#include "core/codec/snapshot_diff.h"
#include "core/codec/snapshot_relations.h"
#include "core/engine/ledger_engine.h"
#include "core/engine/mock_business_engine.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>

namespace relations_bench {

using namespace carvelo;
using bench::SnapshotScale;

void validateRelations(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  for (auto _ : state) carvelo::validateRelations(*snapshot);
  state.counters["movements"] = static_cast<double>(snapshot->stockMovements().size());
  state.SetLabel(bench::scaleName(scale));
}

// The write is checked against an index kept for its starting snapshot,
// which is rebuilt untimed before each iteration.
void validateChangedRelationsOf(benchmark::State& state, const std::function<SnapshotPtr(const SnapshotPtr&)>& write) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const SnapshotPtr before = bench::largeSnapshot(scale);
  SnapshotPtr after;
  try {
    after = write(before);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const SnapshotDiff diff = diffSnapshots(*before, *after);
  for (auto _ : state) {
    state.PauseTiming();
    validateChangedRelations(*before, *before, SnapshotDiff{});
    state.ResumeTiming();
    validateChangedRelations(*before, *after, diff);
  }
  releaseRelationIndex();
  state.SetLabel(bench::scaleName(scale));
}

void validateChangedRelationsOfSale(benchmark::State& state) {
  validateChangedRelationsOf(
      state, [](const SnapshotPtr& s) { return MockBusinessEngine(s).confirmSale(bench::saleCommand(*s)); });
}

void validateChangedRelationsOfPurchase(benchmark::State& state) {
  validateChangedRelationsOf(
      state, [](const SnapshotPtr& s) { return MockBusinessEngine(s).confirmPurchase(bench::purchaseCommand(*s)); });
}

void validateChangedRelationsOfCustomerPayment(benchmark::State& state) {
  validateChangedRelationsOf(
      state, [](const SnapshotPtr& s) { return LedgerEngine(s).execute(bench::customerPaymentCommand(*s)); });
}

BENCHMARK(validateRelations)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(validateChangedRelationsOfSale)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(validateChangedRelationsOfPurchase)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(validateChangedRelationsOfCustomerPayment)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace relations_bench
