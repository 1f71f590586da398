#pragma once

#include "win/main_thread_tasks.h"
#include "win/ui_engine.h"

namespace carvelo::host {

// The engine of the shipped program: the application library
// "data\app.dll" beside the program fills a plain child window and talks to
// the host through the messenger of the embedding contract. Without the
// library the controller has no engine, and the program ends with exit code 1.
class LibraryEngine final : public UiEngine {
 public:
  std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                             const EngineProject& project) override;
  UINT MonitorDpi(HMONITOR monitor) override;
  void ResyncOutputStreams() override;

 private:
  MainThreadTasks tasks_;
};

}  // namespace carvelo::host
