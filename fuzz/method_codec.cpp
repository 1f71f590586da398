#include "fuzz_target.h"

#include "channel/standard_codec.h"
#include "channel/standard_method_codec.h"

#include <cstdlib>
#include <span>

// Channel messages as the application and the host program read them.
CARVELO_FUZZ_TARGET(method_codec) {
  using namespace carvelo;
  const std::span<const std::uint8_t> message(data, size);
  if (const auto value = standard_codec::decode(message)) {
    // A value that was read writes out as a message that reads back the same.
    const ChannelBytes written = standard_codec::encode(*value);
    const auto again = standard_codec::decode(written);
    if (!again || standard_codec::encode(*again) != written) std::abort();
  }
  standard_method_codec::decodeMethodCall(message);
  standard_method_codec::decodeEnvelope(message);
  return 0;
}
