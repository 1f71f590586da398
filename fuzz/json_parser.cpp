#include "fuzz_target.h"

#include "core/support/json.h"

#include <cstdlib>
#include <string_view>

CARVELO_FUZZ_TARGET(json_parser) {
  using namespace carvelo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const RepeatedMembers repeated : {RepeatedMembers::lastValue, RepeatedMembers::refused}) {
    try {
      const Json value = parseJson(text, repeated);
      // What was read writes out as JSON that reads back as the same value.
      if (parseJson(value.dump(), repeated) != value) std::abort();
    } catch (const FormatError&) {
    }
  }
  return 0;
}
