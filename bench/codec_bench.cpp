#include "core/codec/demo_snapshot_codec.h"
#include "support/large_snapshot.h"

#include <benchmark/benchmark.h>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace codec_bench {

void encodeSnapshot(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const SnapshotPtr snapshot = bench::largeSnapshot(scale);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = DemoSnapshotCodec::encodeUtf8(*snapshot);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(bench::scaleName(scale));
}

void decodeSnapshot(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const std::string text = DemoSnapshotCodec::encodeUtf8(*bench::largeSnapshot(scale));
  for (auto _ : state) benchmark::DoNotOptimize(DemoSnapshotCodec::decodeUtf8(text));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetLabel(bench::scaleName(scale));
}

BENCHMARK(encodeSnapshot)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decodeSnapshot)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace codec_bench
