#include "app/host_channel.h"

#include <utility>

namespace carvelo {

namespace {

// Only the UI thread touches it.
std::shared_ptr<BinaryMessenger>& current() {
  static std::shared_ptr<BinaryMessenger> messenger;
  return messenger;
}

}  // namespace

std::shared_ptr<BinaryMessenger> hostMessenger() { return current(); }

void setHostMessenger(std::shared_ptr<BinaryMessenger> messenger) { current() = std::move(messenger); }

}  // namespace carvelo
