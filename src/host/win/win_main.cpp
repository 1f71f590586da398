// The Windows host program's entry point.
#include "win/command_line.h"
#include "win/library_engine.h"
#include "win/main_window.h"

#include <windows.h>

#include <objbase.h>

#include <io.h>
#include <cstdio>
#include <ios>

namespace carvelo::host {
namespace {

void AttachDebugConsole(UiEngine& engine) {
  // Fails when the process already has a console; the streams then stay as they are.
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  // Comes after the reopening, so that the engine picks up the redirected streams.
  engine.ResyncOutputStreams();
}

}  // namespace
}  // namespace carvelo::host

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  using namespace carvelo::host;
  LibraryEngine engine;
  // Started from a terminal, the program shares that console; a new one opens only when there is
  // none to join and a debugger is attached.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole(engine);
  // The current folder leaves the DLL search order.
  if (!SetDllDirectoryW(L"")) return 1;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  int exitCode = 0;
  {
    // This inner scope destroys the window before CoUninitialize runs.
    auto window = std::make_unique<MainWindow>(engine, ProjectForDataFolder(CollectCommandLineArguments()));
    if (!window->CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900})) {
      exitCode = 1;
    } else {
      window->SetQuitOnClose(true);
      MSG message;
      BOOL result;
      // GetMessageW gives 0 for WM_QUIT and -1 on failure; only WM_QUIT leaves an exit code in
      // wParam.
      while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      exitCode = result == 0 ? static_cast<int>(message.wParam) : 1;
    }
  }
  CoUninitialize();
  return exitCode;
}
