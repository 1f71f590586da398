#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace carvelo::host {

// Byte messages on named channels between the host and the application.
class BinaryMessenger {
 public:
  // Receives the reply bytes; (nullptr, 0) means nobody answered, while a
  // non-null pointer with size 0 is an empty reply ("not implemented").
  using Reply = std::function<void(const uint8_t* data, size_t size)>;
  // Answers one incoming message, with the same two meanings of size 0.
  using Responder = std::function<void(const uint8_t* data, size_t size)>;
  using MessageHandler =
      std::function<void(const uint8_t* message, size_t size, const Responder& respond)>;

  virtual ~BinaryMessenger() = default;
  // Sends to the application's handler of `channel`; `reply` may be empty.
  virtual void Send(const std::string& channel, std::vector<uint8_t> message, Reply reply) = 0;
  // Installs (or with an empty handler removes) the host's handler of `channel`.
  virtual void SetMessageHandler(const std::string& channel, MessageHandler handler) = 0;
};

}  // namespace carvelo::host
