#pragma once

#include "portable/host_messenger.h"

#include <windows.h>

namespace carvelo::host {

// Runs posted tasks on the thread that made it, from its message loop,
// through a message-only window. Tasks still queued when it is destroyed are
// dropped.
class MainThreadTasks {
 public:
  MainThreadTasks();
  ~MainThreadTasks();
  MainThreadTasks(const MainThreadTasks&) = delete;
  MainThreadTasks& operator=(const MainThreadTasks&) = delete;

  bool Valid() const { return window_ != nullptr; }
  HostMessenger::Post Poster();

 private:
  static constexpr UINT kRunTask = WM_APP + 43;
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};

}  // namespace carvelo::host
