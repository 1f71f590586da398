#include "linux/allocator_settings.h"

#include <benchmark/benchmark.h>

// The program's own allocator settings, so that loads and writes are
// measured as the program runs them.
int main(int argc, char** argv) {
  carvelo::host::RestartWithAllocatorSettings(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
