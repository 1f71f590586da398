/*
 * Loads the application library from beside the program and runs it inside a child window. The
 * controller's constructor finds the library and its entry function and creates the view; the
 * application itself starts later, from a task that the first ForceRedraw posts to the main
 * thread. A successful run calls the next-frame callback, which therefore has to be set before
 * that task runs. The controller keeps a reference to the engine's task queue, so the engine must
 * outlive it.
 */
#include "win/library_engine.h"

#include "../embedding/carvelo_embedding.h"
#include "portable/host_messenger.h"
#include "win/wide_text.h"

#include <shellscalingapi.h>

#include <cstdio>

namespace carvelo::host {
namespace {

constexpr const wchar_t* kViewClass = L"CARVELO_VIEW";

std::wstring ProgramFolderWide() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), 32768);
  // A length equal to the buffer size means the path was cut, so it is treated as a failure.
  if (length == 0 || length >= 32768) return {};
  path.resize(length);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

class LibraryViewController final : public EngineViewController {
 public:
  LibraryViewController(MainThreadTasks& tasks, int width, int height, const EngineProject& project)
      : tasks_(tasks), messenger_(tasks.Poster()) {
    const std::wstring folder = ProgramFolderWide();
    // This and the next two early returns leave run_ null, which HasEngine reports as no engine.
    if (folder.empty()) return;
    const size_t separator = project.aotLibraryPath.find_last_of(L'\\');
    // Only the folder part of aotLibraryPath is used: "data\x" gives the program's folder followed
    // by "\data".
    const std::wstring dataFolder = folder + L"\\" + project.aotLibraryPath.substr(0, separator);
    // The flags limit the search for the library's own dependencies to its folder and System32;
    // the first flag needs a full path, which dataFolder supplies.
    library_ = LoadLibraryExW((dataFolder + L"\\app.dll").c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library_ == nullptr) return;
    run_ = reinterpret_cast<CarveloAppRunFunction>(
        reinterpret_cast<void*>(GetProcAddress(library_, CARVELO_APP_RUN_SYMBOL)));
    if (run_ == nullptr) return;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = DefWindowProcW;
    viewClass.hInstance = instance;
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    viewClass.lpszClassName = kViewClass;
    RegisterClassW(&viewClass);  // fails harmlessly when already registered
    // A child of the message-only window is not displayed until it is given a real parent.
    view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                            HWND_MESSAGE, nullptr, instance, nullptr);
    dataPath_ = WideToUtf8(dataFolder.c_str());
    arguments_ = project.entryArguments;
    // argv_ points into the strings of arguments_, so arguments_ must not change from here on.
    for (const auto& argument : arguments_) argv_.push_back(argument.c_str());
  }
  ~LibraryViewController() override {
    *alive_ = false;
    if (view_ != nullptr) DestroyWindow(view_);
    // The library stays loaded: code of it may still be on the stack of a caller.
  }

  bool HasEngine() const override { return run_ != nullptr && !dataPath_.empty(); }
  HWND ViewWindow() const override { return view_; }
  BinaryMessenger& Messenger() override { return messenger_; }
  // The plugins are the application library's own on this platform.
  void RegisterHostPlugins() override {}
  void SetNextFrameCallback(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void ForceRedraw() override {
    if (view_ != nullptr) RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    // The application is started once; later calls only repaint.
    if (started_) return;
    started_ = true;
    // The application fills the view once the window exists; its first root
    // in place is the first frame.
    tasks_.Poster()([this, alive = alive_] {
      // The task holds its own reference to the flag, so it can tell that the controller is gone
      // without touching this.
      if (!*alive) return;
      CarveloEmbedder embedder{};
      embedder.struct_size = sizeof(embedder);
      embedder.view = view_;
      embedder.data_path = dataPath_.c_str();
      embedder.argc = static_cast<int>(argv_.size());
      embedder.argv = argv_.data();
      embedder.messenger = messenger_.Embedder();
      // The run may destroy the controller, so the flag is read again before any member. A failed
      // run, or one with no callback set, ends the message loop with exit code 1.
      if (run_(&embedder) == 0 && *alive && nextFrame_) {
        // Moved out before the call, so it runs once and may itself set a new callback.
        auto callback = std::move(nextFrame_);
        nextFrame_ = nullptr;
        callback();
      } else if (*alive) {
        PostQuitMessage(1);
      }
    });
  }
  std::optional<LRESULT> HandleTopLevelWindowMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  void ReloadSystemFonts() override {
    if (view_ != nullptr) SendMessageW(view_, WM_FONTCHANGE, 0, 0);
  }

 private:
  MainThreadTasks& tasks_;
  HostMessenger messenger_;
  HMODULE library_ = nullptr;
  CarveloAppRunFunction run_ = nullptr;
  HWND view_ = nullptr;
  std::string dataPath_;
  std::vector<std::string> arguments_;
  std::vector<const char*> argv_;
  std::function<void()> nextFrame_;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<EngineViewController> LibraryEngine::CreateViewController(int width, int height,
                                                                          const EngineProject& project) {
  return std::make_unique<LibraryViewController>(tasks_, width, height, project);
}

UINT LibraryEngine::MonitorDpi(HMONITOR monitor) {
  UINT x = 96;
  UINT y = 96;
  // If the query fails the monitor is treated as unscaled, 96 being 1:1.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 96;
  return x;
}

void LibraryEngine::ResyncOutputStreams() { std::fflush(nullptr); }

}  // namespace carvelo::host
