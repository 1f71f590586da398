#include "fuzz_target.h"

#include "portable/scope_state.h"

#include <cstdlib>
#include <string>

// The host's state files as it reads them back.
CARVELO_FUZZ_TARGET(host_state_files) {
  using namespace carvelo::host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ScopeState state;
  if (ParseScopeState(text, state)) {
    ScopeState again;
    if (!ParseScopeState(SerializeScopeState(state), again) || again != state) std::abort();
  }
  ParseLaunchState(text);
  return 0;
}
