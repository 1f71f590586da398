/*
 * Holds the list of fuzz targets that static initialisers fill before the tests run.
 */
#include "fuzz_target.h"

namespace carvelo::fuzz {

namespace {

std::vector<NamedTarget>& registry() {
  // Constructed on the first call, whatever order those initialisers run in.
  static std::vector<NamedTarget> all;
  return all;
}

}  // namespace

bool registerTarget(const char* name, Target run) {
  registry().push_back({name, run});
  return true;
}

const std::vector<NamedTarget>& targets() { return registry(); }

}  // namespace carvelo::fuzz
