/*
 * Carries messages both ways between host code and the application's C callbacks, with one handler
 * table for each side. A send from either side becomes a task queued through `post_`, and the task
 * looks up the handler only when it runs, so a handler set in the meantime still gets the message.
 * A message to the application travels with a token that the application hands back with its
 * answer; a message to the host comes with a responder that works once. Setting or removing a
 * handler takes effect at once, without posting.
 */
#include "portable/host_messenger.h"

#include <optional>
#include <utility>

// The application answers through this token; it carries the host's reply.
struct CarveloResponseHandle {
  // Empty when the sender wanted no reply; the token is handed out all the same.
  carvelo::BinaryMessenger::Reply reply;
};

namespace carvelo::host {
namespace {

// A copied reply that keeps "not handled" (no bytes at all) apart from an
// empty reply.
std::optional<ChannelBytes> CopyReply(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  return ChannelBytes(data, data + size);
}

// Hands a reply to the application's callback: null for none, a non-null
// pointer even for an empty one.
void GiveReply(CarveloReplyCallback reply, void* replyUserData, const std::optional<ChannelBytes>& bytes) {
  // The data pointer of an empty vector may be null, which the callback would take for no reply,
  // so it gets the address of this byte with size 0.
  static const uint8_t kEmpty = 0;
  if (!bytes) {
    reply(nullptr, 0, replyUserData);
  } else {
    reply(bytes->empty() ? &kEmpty : bytes->data(), bytes->size(), replyUserData);
  }
}

// Unlike CopyReply, this treats null and empty alike, as a message has no "not handled" case.
ChannelBytes Copy(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  return ChannelBytes(data, data + size);
}

}  // namespace

HostMessenger::HostMessenger(Post post) : post_(std::move(post)) {
  // The static functions find this object again through `context`, so its address must stay the
  // same while the application uses the messenger.
  embedder_.context = this;
  embedder_.send = &HostMessenger::AppSend;
  embedder_.set_handler = &HostMessenger::AppSetHandler;
  embedder_.send_response = &HostMessenger::AppSendResponse;
}

// Tasks still in the queue find the flag false or gone and do nothing.
HostMessenger::~HostMessenger() { *alive_ = false; }

void HostMessenger::PostAlive(Task task) {
  // Held weakly, so a queued task does not keep the flag alive; the task must pass this check
  // before it touches the messenger.
  std::weak_ptr<bool> alive = alive_;
  post_([alive, task = std::move(task)] {
    const auto token = alive.lock();
    if (token && *token) task();
  });
}

void HostMessenger::send(const std::string& channel, ChannelBytes message, Reply reply) {
  PostAlive([this, channel, message = std::move(message), reply = std::move(reply)] {
    DeliverToApp(channel, message, reply);
  });
}

void HostMessenger::setHandler(const std::string& channel, Handler handler) {
  if (handler) {
    hostHandlers_[channel] = std::move(handler);
  } else {
    hostHandlers_.erase(channel);
  }
}

void HostMessenger::DeliverToApp(const std::string& channel, const ChannelBytes& message, Reply reply) {
  const auto found = appHandlers_.find(channel);
  if (found == appHandlers_.end()) {
    // This already runs inside a posted task, so the reply can be called directly.
    if (reply) reply(std::nullopt);
    return;
  }
  auto handle = std::make_unique<CarveloResponseHandle>();
  handle->reply = std::move(reply);
  CarveloResponseHandle* token = handle.get();
  // Stored before the handler is called, because the handler may answer the token during that very
  // call.
  pending_.emplace(token, std::move(handle));
  // Copied because the handler may remove or replace its own entry while it runs.
  const AppHandler target = found->second;
  target.handler(message.empty() ? nullptr : message.data(), message.size(), token, target.userData);
}

void HostMessenger::DeliverToHost(const std::string& channel, const ChannelBytes& message, CarveloReplyCallback reply,
                                  void* replyUserData) {
  const auto found = hostHandlers_.find(channel);
  if (found == hostHandlers_.end()) {
    if (reply != nullptr) reply(nullptr, 0, replyUserData);
    return;
  }
  // Copies of the responder share this flag, so the first answer through any of them wins.
  auto answered = std::make_shared<bool>(false);
  const Responder respond = [this, answered, reply, replyUserData](std::optional<ChannelBytes> bytes) {
    if (*answered) return;
    *answered = true;
    if (reply == nullptr) return;
    PostAlive([reply, replyUserData, bytes = std::move(bytes)] { GiveReply(reply, replyUserData, bytes); });
  };
  // The handler may replace itself; it runs from a copy.
  const Handler handler = found->second;
  handler(message, respond);
}

void HostMessenger::AppSend(void* context, const char* channel, const uint8_t* message, size_t size,
                            CarveloReplyCallback reply, void* replyUserData) {
  auto* self = static_cast<HostMessenger*>(context);
  if (self == nullptr) return;
  if (channel == nullptr || (message == nullptr && size != 0)) {
    if (reply != nullptr) {
      self->PostAlive([reply, replyUserData] { reply(nullptr, 0, replyUserData); });
    }
    return;
  }
  // The name and bytes are copied now, because the application's buffers need not outlive this
  // call.
  self->PostAlive([self, name = std::string(channel), bytes = Copy(message, size), reply, replyUserData] {
    self->DeliverToHost(name, bytes, reply, replyUserData);
  });
}

void HostMessenger::AppSetHandler(void* context, const char* channel, CarveloMessageHandler handler, void* userData) {
  auto* self = static_cast<HostMessenger*>(context);
  if (self == nullptr || channel == nullptr) return;
  if (handler == nullptr) {
    self->appHandlers_.erase(channel);
  } else {
    self->appHandlers_[channel] = AppHandler{handler, userData};
  }
}

void HostMessenger::AppSendResponse(void* context, CarveloResponseHandle* response, const uint8_t* data, size_t size) {
  auto* self = static_cast<HostMessenger*>(context);
  if (self == nullptr) return;
  // Only a token we handed out and that is still open is honoured, so a
  // second answer or a stray pointer is ignored instead of freed twice.
  const auto found = self->pending_.find(response);
  if (found == self->pending_.end()) return;
  // The reply is moved out first, since erasing the entry destroys the handle that owns it.
  Reply reply = std::move(found->second->reply);
  self->pending_.erase(found);
  if (!reply) return;
  self->PostAlive([reply, copy = CopyReply(data, size)] { reply(copy); });
}

}  // namespace carvelo::host
