// Time of one write through each engine over the generated shop at three
// sizes. Every iteration sends a new command (fresh key and invoice) to the
// same starting snapshot, so no iteration is a replay and the shop does not
// grow while it is measured. Generating the shop and finding valid commands
// happen before timing; dropping the next snapshot is part of each write.

#include "support/bench_commands.h"
#include "support/large_snapshot.h"

#include "core/engine/ledger_engine.h"
#include "core/engine/mock_business_engine.h"
#include "core/support/validation_exceptions.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

namespace engine_bench {

using namespace carvelo;
using bench::SnapshotScale;

// Runs the write once untimed to prove it is accepted as a new command, then
// times it. `write` maps a serial to the next snapshot.
template <typename Write>
void measure(benchmark::State& state, const SnapshotPtr& snapshot, Write write) {
  std::int64_t serial = 1;
  try {
    const SnapshotPtr first = write(serial++);
    if (first == snapshot) {
      state.SkipWithError("The command was taken as a replay.");
      return;
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) {
    SnapshotPtr next = write(serial++);
    benchmark::DoNotOptimize(next.get());
  }
  state.SetItemsProcessed(state.iterations());
}

void confirmSale(benchmark::State& state, SnapshotScale scale) {
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  const CreateSaleCommand command = bench::saleCommand(*snapshot);
  measure(state, snapshot, [&](std::int64_t serial) {
    return MockBusinessEngine(snapshot).confirmSale(bench::withSerial(command, serial));
  });
}

void confirmPurchase(benchmark::State& state, SnapshotScale scale) {
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  const CreatePurchaseCommand command = bench::purchaseCommand(*snapshot);
  measure(state, snapshot, [&](std::int64_t serial) {
    return MockBusinessEngine(snapshot).confirmPurchase(bench::withSerial(command, serial));
  });
}

void recordCustomerPayment(benchmark::State& state, SnapshotScale scale) {
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  const RecordPayment command = bench::customerPaymentCommand(*snapshot);
  measure(state, snapshot,
          [&](std::int64_t serial) { return LedgerEngine(snapshot).execute(bench::withSerial(command, serial)); });
}

void recordSupplierPayment(benchmark::State& state, SnapshotScale scale) {
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  const RecordPayment command = bench::supplierPaymentCommand(*snapshot);
  measure(state, snapshot,
          [&](std::int64_t serial) { return LedgerEngine(snapshot).execute(bench::withSerial(command, serial)); });
}

const bool registered = [] {
  using Function = void (*)(benchmark::State&, SnapshotScale);
  const std::pair<const char*, Function> cases[] = {
      {"MockBusinessEngine/confirmSale", confirmSale},
      {"MockBusinessEngine/confirmPurchase", confirmPurchase},
      {"LedgerEngine/RecordPayment/customer", recordCustomerPayment},
      {"LedgerEngine/RecordPayment/supplier", recordSupplierPayment},
  };
  for (const auto& [name, function] : cases) {
    for (const SnapshotScale scale : {SnapshotScale::quarter, SnapshotScale::half, SnapshotScale::full}) {
      const std::string label = std::string(name) + "/" + bench::scaleName(scale);
      benchmark::RegisterBenchmark(label.c_str(), function, scale)->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace engine_bench
