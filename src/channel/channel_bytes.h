#pragma once

#include <cstdint>
#include <vector>

namespace carvelo {

// The bytes of one message or reply on a channel.
using ChannelBytes = std::vector<std::uint8_t>;

}  // namespace carvelo
