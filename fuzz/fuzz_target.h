#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One reader's fuzz entry point. Built for libFuzzer it is the program's
// LLVMFuzzerTestOneInput; in the ordinary build every target registers
// under its name, so that one test program runs them all over their corpus.
// A target returns 0 and lets only unexpected failures escape.
namespace carvelo::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
  std::string name;
  Target run;
};

bool registerTarget(const char* name, Target run);
const std::vector<NamedTarget>& targets();

}  // namespace carvelo::fuzz

#ifdef CARVELO_LIBFUZZER
#define CARVELO_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define CARVELO_FUZZ_TARGET(name)                                            \
  static int carveloFuzz_##name(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] static const bool carveloFuzzRegistered_##name =          \
      ::carvelo::fuzz::registerTarget(#name, &carveloFuzz_##name);           \
  static int carveloFuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
