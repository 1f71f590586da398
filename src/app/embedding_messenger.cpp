#include "app/embedding_messenger.h"

#include <memory>
#include <utility>
#include <vector>

namespace carvelo {

namespace {

// A reply that is not sent by the handler is answered as "not handled" when
// its last copy goes, so the host never waits for ever.
class PendingResponse {
 public:
  PendingResponse(CarveloMessenger messenger, CarveloResponseHandle* handle) : messenger_(messenger), handle_(handle) {}
  ~PendingResponse() { answer(std::nullopt); }

  void answer(const std::optional<ChannelBytes>& reply) {
    if (!handle_) return;
    CarveloResponseHandle* handle = std::exchange(handle_, nullptr);
    if (!messenger_.send_response) return;
    if (!reply) {
      messenger_.send_response(messenger_.context, handle, nullptr, 0);
    } else {
      // A present but empty reply keeps a non-null pointer: "not implemented".
      static const uint8_t kEmpty = 0;
      const uint8_t* data = reply->empty() ? &kEmpty : reply->data();
      messenger_.send_response(messenger_.context, handle, data, reply->size());
    }
  }

 private:
  CarveloMessenger messenger_;
  CarveloResponseHandle* handle_;
};

void deliverReply(const uint8_t* reply, size_t size, void* userData) {
  std::unique_ptr<BinaryMessenger::Reply> callback(static_cast<BinaryMessenger::Reply*>(userData));
  if (!*callback) return;
  if (!reply) {
    (*callback)(std::nullopt);
  } else {
    (*callback)(ChannelBytes(reply, reply + size));
  }
}

// Answers through `pending`, whose last copy answers "not handled".
BinaryMessenger::Responder responderOf(std::shared_ptr<PendingResponse> pending) {
  return [pending = std::move(pending)](std::optional<ChannelBytes> reply) { pending->answer(reply); };
}

}  // namespace

struct EmbeddingMessenger::Registration {
  CarveloMessenger messenger;
  Handler handler;

  static void receive(const uint8_t* message, size_t size, CarveloResponseHandle* response, void* userData) {
    auto* self = static_cast<Registration*>(userData);
    const ChannelBytes bytes = message ? ChannelBytes(message, message + size) : ChannelBytes();
    self->handler(bytes, responderOf(std::make_shared<PendingResponse>(self->messenger, response)));
  }
};

EmbeddingMessenger::EmbeddingMessenger(const CarveloMessenger& messenger) : messenger_(messenger) {}

EmbeddingMessenger::~EmbeddingMessenger() {
  // The host must not call into handlers that are gone.
  if (!messenger_.set_handler) return;
  for (const std::string& name : channels_) {
    messenger_.set_handler(messenger_.context, name.c_str(), nullptr, nullptr);
  }
}

void EmbeddingMessenger::detach() {
  messenger_ = CarveloMessenger{};
  channels_.clear();
}

void EmbeddingMessenger::send(const std::string& channel, ChannelBytes message, Reply reply) {
  if (!messenger_.send) {
    if (reply) reply(std::nullopt);
    return;
  }
  auto* callback = new Reply(std::move(reply));
  messenger_.send(messenger_.context, channel.c_str(), message.data(), message.size(), &deliverReply, callback);
}

void EmbeddingMessenger::setHandler(const std::string& channel, Handler handler) {
  if (!messenger_.set_handler) return;
  if (!handler) {
    messenger_.set_handler(messenger_.context, channel.c_str(), nullptr, nullptr);
    channels_.erase(channel);
    return;
  }
  auto registration = std::make_unique<Registration>(Registration{messenger_, std::move(handler)});
  messenger_.set_handler(messenger_.context, channel.c_str(), &Registration::receive, registration.get());
  // Kept for the messenger's life: the host may still hold the old pointer
  // until its registration is replaced.
  registrations_.push_back(std::move(registration));
  channels_.insert(channel);
}

}  // namespace carvelo
