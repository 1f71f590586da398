#pragma once

#include "channel/binary_messenger.h"

#include "../../embedding/carvelo_embedding.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace carvelo::host {

// The one messenger between the host's own code and the application library.
// The host side uses the C++ interface; the application gets `Embedder()`.
// Every delivery (message, reply) is posted to the main loop, so a handler
// never runs inside the sender's own call and both sides see their calls one
// at a time on the main thread.
class HostMessenger final : public BinaryMessenger {
 public:
  using Task = std::function<void()>;
  using Post = std::function<void(Task)>;

  explicit HostMessenger(Post post);
  ~HostMessenger() override;
  HostMessenger(const HostMessenger&) = delete;
  HostMessenger& operator=(const HostMessenger&) = delete;

  void send(const std::string& channel, ChannelBytes message, Reply reply) override;
  void setHandler(const std::string& channel, Handler handler) override;

  // The C messenger handed to the application; valid while this object lives.
  const CarveloMessenger& Embedder() const { return embedder_; }

 private:
  struct AppHandler {
    CarveloMessageHandler handler = nullptr;
    void* userData = nullptr;
  };

  static void AppSend(void* context, const char* channel, const uint8_t* message, size_t size,
                      CarveloReplyCallback reply, void* replyUserData);
  static void AppSetHandler(void* context, const char* channel, CarveloMessageHandler handler, void* userData);
  static void AppSendResponse(void* context, CarveloResponseHandle* response, const uint8_t* data, size_t size);

  void PostAlive(Task task);
  void DeliverToHost(const std::string& channel, const ChannelBytes& message, CarveloReplyCallback reply,
                     void* replyUserData);
  void DeliverToApp(const std::string& channel, const ChannelBytes& message, Reply reply);

  Post post_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, Handler> hostHandlers_;
  std::map<std::string, AppHandler> appHandlers_;
  // Open messages to the application, answered at most once each.
  std::map<CarveloResponseHandle*, std::unique_ptr<CarveloResponseHandle>> pending_;
  CarveloMessenger embedder_{};
};

}  // namespace carvelo::host
