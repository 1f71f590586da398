#pragma once

#include "channel/binary_messenger.h"
#include "channel/channel_names.h"

#include <memory>

namespace carvelo {

// The messenger the host handed over at start; null before start-up and
// after the host window went away (callers then treat the host as absent).
std::shared_ptr<BinaryMessenger> hostMessenger();
void setHostMessenger(std::shared_ptr<BinaryMessenger> messenger);

}  // namespace carvelo
