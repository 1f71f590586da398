/*
 * Provides an engine without rendering and the application's end of the notifications channel,
 * both run by the test's own message loop. Creating a view publishes its window and messenger in
 * the engine's record; destroying it clears them again. The application side takes the messenger
 * from that record, so it can be built only while a view exists, and it compares the two pointers
 * before cleaning up. A call is sent as encoded bytes, and the loop then turns until the reply
 * arrives.
 */
#include "host/win/stub_engine.h"

#include "channel/channel_names.h"
#include "host/win/win_test_support.h"
#include "portable/windows_integration.h"

#include <shellscalingapi.h>

namespace carvelo::host::testing {
namespace {

class StubViewController final : public EngineViewController {
 public:
  StubViewController(StubEngine& engine, bool withEngine, HWND view)
      : engine_(engine), withEngine_(withEngine), view_(view), messenger_(engine.tasks.Poster()) {
    // The record points into this object, so tests may use these pointers only as long as the
    // controller lives.
    engine_.record.view = view;
    engine_.record.messenger = &messenger_;
  }
  // The alive flag is cleared first, so a frame task that is still queued does nothing. Emptying
  // the record tells the application side that its messenger is gone.
  ~StubViewController() override {
    *alive_ = false;
    engine_.record.view = nullptr;
    engine_.record.messenger = nullptr;
    if (view_ != nullptr) DestroyWindow(view_);
  }

  bool HasEngine() const override { return withEngine_; }
  HWND ViewWindow() const override { return view_; }
  BinaryMessenger& Messenger() override { return messenger_; }
  void RegisterHostPlugins() override { ++engine_.record.pluginRegistrations; }
  void SetNextFrameCallback(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void ForceRedraw() override {
    ++engine_.record.redraws;
    // The frame is drawn on the next turn of the loop.
    engine_.tasks.Poster()([this, alive = alive_] {
      // The task may run after the controller is destroyed. The shared flag must be tested first,
      // because reading nextFrame_ goes through this.
      if (!*alive || !nextFrame_) return;
      // Moved out and cleared before the call, so each callback runs once and may itself set the
      // next one.
      auto callback = std::move(nextFrame_);
      nextFrame_ = nullptr;
      callback();
    });
  }
  std::optional<LRESULT> HandleTopLevelWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
    engine_.record.hookedMessages.push_back(message);
    // No value means that the engine did not consume the message, so the window goes on to handle
    // it.
    return std::nullopt;
  }
  void ReloadSystemFonts() override { ++engine_.record.fontReloads; }

 private:
  StubEngine& engine_;
  bool withEngine_;
  HWND view_;
  HostMessenger messenger_;
  std::function<void()> nextFrame_;
  // Shared with queued frame tasks, which can outlive the controller.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<EngineViewController> StubEngine::CreateViewController(int width, int height, const EngineProject&) {
  ++record.viewsCreated;
  record.width = width;
  record.height = height;
  HWND view = nullptr;
  if (withView) {
    // A child window needs a parent from the start. The message-only parent serves until the host
    // moves the view into its own window.
    view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
  // A controller is returned even when the engine or view is switched off, so the host has to
  // notice this through HasEngine() and ViewWindow().
  return std::make_unique<StubViewController>(*this, withEngine, view);
}

UINT StubEngine::MonitorDpi(HMONITOR monitor) {
  UINT x = 96;
  UINT y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 96;
  return x;
}

AppSide::AppSide(StubEngine& engine) : engine_(engine), messenger_(engine.record.messenger) {
  const auto& c = messenger_->Embedder();
  c.set_handler(
      c.context, kLocalNotificationsChannel,
      [](const uint8_t* message, size_t size, CarveloResponseHandle* response, void* user) {
        auto* self = static_cast<AppSide*>(user);
        const auto call = standard_method_codec::decodeMethodCall({message, size});
        // Other calls are not counted, but they get the same empty reply, so that no message is
        // left unanswered.
        if (call && call->method == "workspaceForegroundChanged") ++self->foregroundChanges_;
        const auto& m = self->messenger_->Embedder();
        m.send_response(m.context, response, nullptr, 0);
      },
      this);
}

AppSide::~AppSide() {
  if (engine_.record.messenger != messenger_) return;  // the view is gone
  const auto& c = messenger_->Embedder();
  c.set_handler(c.context, kLocalNotificationsChannel, nullptr, nullptr);
}

AppSide::Reply AppSide::Call(const std::string& method, const EncodableValue& arguments) {
  return Send(standard_method_codec::encodeMethodCall({method, arguments}));
}

AppSide::Reply AppSide::Send(const std::vector<uint8_t>& message) {
  Reply reply;
  const auto& c = messenger_->Embedder();
  c.send(
      c.context, kLocalNotificationsChannel, message.data(), message.size(),
      [](const uint8_t* data, size_t size, void* user) {
        auto* out = static_cast<Reply*>(user);
        out->replied = true;
        // Null data counts as a reply without content. Only a reply that is present but has size 0
        // is marked as not implemented.
        if (data == nullptr) return;
        out->bytes.assign(data, data + size);
        out->notImplemented = size == 0;
      },
      &reply);
  WaitUntil([&] { return reply.replied; });
  // Bytes that do not decode leave the envelope at its default; they stay available in bytes.
  if (!reply.bytes.empty()) {
    if (auto envelope = standard_method_codec::decodeEnvelope(reply.bytes)) reply.envelope = *envelope;
  }
  return reply;
}

}  // namespace carvelo::host::testing
