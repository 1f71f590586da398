/*
 * Feeds one input to the host's channel decoders and state-file parsers, aborting when something
 * it could read does not survive being written and read again.
 */
#include "fuzz_target.h"

#include "portable/method_codec.h"
#include "portable/scope_state.h"
#include "portable/standard_codec.h"

#include <cstdlib>
#include <string>

// Channel messages as the host reads them, and the host's state files.
CARVELO_FUZZ_TARGET(host_codec) {
  using namespace carvelo::host;
  if (const auto value = DecodeValue(data, size)) {
    const auto written = EncodeValue(*value);
    const auto again = DecodeValue(written.data(), written.size());
    // Comparing the encoded bytes avoids needing an equality on decoded values.
    if (!again || EncodeValue(*again) != written) std::abort();
  }
  DecodeMethodCall(data, size);
  DecodeEnvelope(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ScopeState state;
  if (ParseScopeState(text, state)) {
    ScopeState again;
    if (!ParseScopeState(SerializeScopeState(state), again) || again != state) std::abort();
  }
  ParseLaunchState(text);
  return 0;
}
