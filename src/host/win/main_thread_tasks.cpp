/*
 * Runs tasks on the thread that created the object, by posting them to a message-only window of
 * that thread. Poster gives out the function that queues a task, and Procedure runs it when the
 * thread's message loop dispatches it, so nothing runs without a loop.
 */
#include "win/main_thread_tasks.h"

namespace carvelo::host {
namespace {

constexpr const wchar_t* kClassName = L"CARVELO_MAIN_THREAD_TASKS";

}  // namespace

MainThreadTasks::MainThreadTasks() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);  // fails harmlessly when already registered
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

MainThreadTasks::~MainThreadTasks() {
  if (window_ == nullptr) return;
  // Free what is still queued without running it.
  MSG message;
  while (PeekMessageW(&message, window_, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<HostMessenger::Task*>(message.lParam);
  }
  DestroyWindow(window_);
}

HostMessenger::Post MainThreadTasks::Poster() {
  const HWND window = window_;
  // Captures the window handle and not this, and PostMessageW accepts calls from other threads.
  return [window](HostMessenger::Task task) {
    auto* owned = new HostMessenger::Task(std::move(task));
    // A queued message owns its task; when posting fails the task is freed here without running.
    if (!PostMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(owned))) delete owned;
  };
}

LRESULT CALLBACK MainThreadTasks::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    // Takes ownership back from the message, so the task is freed after it has run.
    std::unique_ptr<HostMessenger::Task> task(reinterpret_cast<HostMessenger::Task*>(lParam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace carvelo::host
