/*
 * Carries binary messages between Qt code and the embedding host through a table of C function
 * pointers. Outgoing messages hand the host a heap-allocated callback that deliverReply runs and
 * frees. Incoming ones reach a registered handler, whose answer goes back through a response
 * handle that is used at most once. After detach, the messenger makes no more host calls through
 * its own table.
 */
#include "app/binary_messenger.h"

#include <memory>
#include <utility>
#include <vector>

namespace carvelo {

namespace {

// A reply that is not sent by the handler is answered as "not handled" when
// its last copy goes, so the host never waits for ever.
class PendingResponse {
 public:
  PendingResponse(CarveloMessenger messenger, CarveloResponseHandle* handle)
      : messenger_(messenger), handle_(handle) {}
  ~PendingResponse() { answer(std::nullopt); }

  void answer(const std::optional<QByteArray>& reply) {
    if (!handle_) return;
    // Clearing the handle first makes the first answer the only one; a second call, or the
    // destructor after it, does nothing.
    CarveloResponseHandle* handle = std::exchange(handle_, nullptr);
    if (!messenger_.send_response) return;
    if (!reply) {
      messenger_.send_response(messenger_.context, handle, nullptr, 0);
    } else {
      // A present but empty reply keeps a non-null pointer: "not implemented".
      static const uint8_t kEmpty = 0;
      const auto* data = reply->isEmpty() ? &kEmpty
                                          : reinterpret_cast<const uint8_t*>(reply->constData());
      messenger_.send_response(messenger_.context, handle, data,
                               static_cast<size_t>(reply->size()));
    }
  }

 private:
  CarveloMessenger messenger_;
  CarveloResponseHandle* handle_;
};

void deliverReply(const uint8_t* reply, size_t size, void* userData) {
  // Takes back ownership of the callback that send released, so it is freed on each way out.
  std::unique_ptr<BinaryMessenger::Reply> callback(static_cast<BinaryMessenger::Reply*>(userData));
  if (!*callback) return;
  // A null pointer means that nobody handled the message, while a non-null pointer with size 0
  // gives an empty reply.
  if (!reply) {
    (*callback)(std::nullopt);
  } else {
    (*callback)(QByteArray(reinterpret_cast<const char*>(reply), static_cast<qsizetype>(size)));
  }
}

}  // namespace

struct EmbeddingMessenger::Registration {
  CarveloMessenger messenger;
  Handler handler;

  static void receive(const uint8_t* message, size_t size, CarveloResponseHandle* response,
                      void* userData) {
    auto* self = static_cast<Registration*>(userData);
    // Shared because the handler may copy its reply function and answer later.
    auto pending = std::make_shared<PendingResponse>(self->messenger, response);
    // Copies the bytes, so the handler may keep them after this call returns.
    const QByteArray bytes(reinterpret_cast<const char*>(message), static_cast<qsizetype>(size));
    self->handler(bytes, [pending](std::optional<QByteArray> reply) { pending->answer(reply); });
  }
};

EmbeddingMessenger::EmbeddingMessenger(const CarveloMessenger& messenger)
    : messenger_(messenger) {}

EmbeddingMessenger::~EmbeddingMessenger() {
  // The host must not call into handlers that are gone.
  if (!messenger_.set_handler) return;
  for (const QByteArray& name : channels_) {
    messenger_.set_handler(messenger_.context, name.constData(), nullptr, nullptr);
  }
}

void EmbeddingMessenger::detach() {
  // The emptied table also keeps the destructor from calling the host.
  messenger_ = CarveloMessenger{};
  channels_.clear();
}

void EmbeddingMessenger::send(const QString& channel, const QByteArray& message, Reply reply) {
  if (!messenger_.send) {
    if (reply) reply(std::nullopt);
    return;
  }
  const QByteArray name = channel.toUtf8();
  // Belongs to the host until it calls deliverReply.
  auto* callback = new Reply(std::move(reply));
  messenger_.send(messenger_.context, name.constData(),
                  reinterpret_cast<const uint8_t*>(message.constData()),
                  static_cast<size_t>(message.size()), &deliverReply, callback);
}

void EmbeddingMessenger::setHandler(const QString& channel, Handler handler) {
  if (!messenger_.set_handler) return;
  const QByteArray name = channel.toUtf8();
  // An empty handler unregisters the channel.
  if (!handler) {
    messenger_.set_handler(messenger_.context, name.constData(), nullptr, nullptr);
    channels_.remove(name);
    return;
  }
  auto registration = std::make_unique<Registration>(Registration{messenger_, std::move(handler)});
  messenger_.set_handler(messenger_.context, name.constData(), &Registration::receive,
                         registration.get());
  // Kept for the messenger's life: the host may still hold the old pointer
  // until its registration is replaced.
  registrations_.push_back(std::move(registration));
  // The set lists the channels that the destructor must clear; setting one twice keeps one entry.
  channels_.insert(name);
}

}  // namespace carvelo
