#pragma once

#include "channel/channel_bytes.h"

#include <functional>
#include <optional>
#include <string>

namespace carvelo {

// Byte messages on named channels between the host program and the
// application. A reply is absent when no handler answered on the other
// side, and present but empty when the handler does not know the method.
class BinaryMessenger {
 public:
  using Reply = std::function<void(std::optional<ChannelBytes> reply)>;
  // Answers one incoming message; call it once.
  using Responder = std::function<void(std::optional<ChannelBytes> reply)>;
  using Handler = std::function<void(const ChannelBytes& message, Responder respond)>;

  virtual ~BinaryMessenger() = default;

  // Sends to the other side's handler of `channel`; `reply` may be empty.
  virtual void send(const std::string& channel, ChannelBytes message, Reply reply) = 0;
  // Installs (or with an empty handler removes) this side's handler of `channel`.
  virtual void setHandler(const std::string& channel, Handler handler) = 0;
};

}  // namespace carvelo
