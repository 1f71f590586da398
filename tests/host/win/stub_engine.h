#pragma once

#include "channel/standard_method_codec.h"
#include "portable/host_messenger.h"
#include "win/main_thread_tasks.h"
#include "win/ui_engine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace carvelo::host::testing {

// What the stub engine's views report back to the test.
struct StubEngineRecord {
  int viewsCreated = 0;
  int width = 0;
  int height = 0;
  int pluginRegistrations = 0;
  int redraws = 0;
  int fontReloads = 0;
  std::vector<UINT> hookedMessages;
  HWND view = nullptr;
  HostMessenger* messenger = nullptr;
};

// The UI engine for the host's tests: its view is a plain child window, its
// messenger the host's own, and every forced redraw draws a frame on the next
// turn of the message loop.
class StubEngine final : public UiEngine {
 public:
  bool withEngine = true;
  bool withView = true;
  StubEngineRecord record;

  std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                             const EngineProject& project) override;
  UINT MonitorDpi(HMONITOR monitor) override;
  void ResyncOutputStreams() override {}

  MainThreadTasks tasks;
};

// Calls the host's channel from the application side, through codec bytes,
// and counts the host's `workspaceForegroundChanged` calls.
class AppSide {
 public:
  struct Reply {
    bool replied = false;
    bool notImplemented = false;
    std::vector<uint8_t> bytes;
    ReplyEnvelope envelope;
  };

  // The messenger of the engine's current view; the view may go first.
  explicit AppSide(StubEngine& engine);
  ~AppSide();
  // Sends the call and runs the message loop until the host answered.
  Reply Call(const std::string& method, const EncodableValue& arguments = {});
  // Sends raw bytes on the channel.
  Reply Send(const std::vector<uint8_t>& message);
  int ForegroundChanges() const { return foregroundChanges_; }

 private:
  StubEngine& engine_;
  HostMessenger* messenger_;
  int foregroundChanges_ = 0;
};

}  // namespace carvelo::host::testing
