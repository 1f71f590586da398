/*
 * Checks the basic window: title bar theme, scaling, child layout and the lifetime of its window
 * class. Most tests send a message to a real window and read the resulting state back from
 * Windows. Title bar calls are caught by a recorder that must be installed before the window is
 * created. Scaling at different DPI values needs a fresh process for each, so one test starts this
 * program again, and the child tells its expected value from an environment variable.
 */
#include "win/win32_window.h"

#include "host/win/stub_engine.h"
#include "host/win/win_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace carvelo::host {
namespace {

using testing::DrainMessages;
using testing::ProgramPath;
using testing::RegistryValue;
using testing::StubEngine;
using testing::Wide;

RECT WindowRectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Records the title bar settings instead of asking DWM, which Wine accepts
// but cannot report back.
class TitleBarRecorder {
 public:
  TitleBarRecorder() {
    // The setter captures this object, so the destructor must replace it before calls goes away.
    SetDarkTitleBarSetter([this](HWND, bool dark) { calls.push_back(dark); });
  }
  ~TitleBarRecorder() { SetDarkTitleBarSetter({}); }
  std::vector<bool> calls;
};

struct ThemeCase {
  const char* name;
  // No value means that the registry value is removed before the window is created.
  std::optional<DWORD> appsUseLightTheme;
  std::vector<bool> calls;
};

class ThemeTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeTest, TheTitleBarFollowsTheAppThemeAtCreationAndOnColourChange) {
  RegistryValue theme(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      L"AppsUseLightTheme");
  ASSERT_TRUE(GetParam().appsUseLightTheme ? theme.SetDword(*GetParam().appsUseLightTheme) : theme.Remove());
  TitleBarRecorder recorder;
  StubEngine engine;
  Win32Window window(engine);
  ASSERT_TRUE(window.CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900}));
  SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  std::vector<bool> expected;
  // The theme is applied once at creation and once on the colour message, so each value is
  // expected twice. The dark case becomes {true, true}, while the absent case stays empty because
  // the title bar is then never set.
  for (bool dark : GetParam().calls) expected.insert(expected.end(), 2, dark);
  EXPECT_EQ(recorder.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, ThemeTest,
                         ::testing::Values(ThemeCase{"dark", 0u, {true}}, ThemeCase{"light", 1u, {false}},
                                           ThemeCase{"otherNumber", 2u, {false}},
                                           ThemeCase{"absent", std::nullopt, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32Window, DpiChangeMovesToTheSuggestedRectangle) {
  StubEngine engine;
  Win32Window window(engine);
  ASSERT_TRUE(window.CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900}));
  // The 96 DPI rectangle scaled by 144 / 96 = 1.5: the origin 10 becomes 15, the right edge 15 +
  // 2160 = 2175 and the bottom edge 15 + 1350 = 1365.
  RECT suggested{15, 15, 2175, 1365};
  SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT now = WindowRectOf(window.GetHandle());
  EXPECT_EQ(now.left, 15);
  EXPECT_EQ(now.top, 15);
  EXPECT_EQ(now.right, 2175);
  EXPECT_EQ(now.bottom, 1365);
}

TEST(Win32Window, TheChildFillsTheClientAreaAndFollowsResizes) {
  StubEngine engine;
  Win32Window window(engine);
  ASSERT_TRUE(window.CreateTopLevelWindow(L"CARVELO", {10, 10}, {800, 600}));
  // Starts at 10 by 10 under another parent, so both the new parent and the new size must come
  // from SetChildView.
  const HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  window.SetChildView(child);
  EXPECT_EQ(GetParent(child), window.GetHandle());
  const auto expectFills = [&] {
    RECT client{};
    RECT inner{};
    GetClientRect(window.GetHandle(), &client);
    GetClientRect(child, &inner);
    EXPECT_EQ(inner.right, client.right);
    EXPECT_EQ(inner.bottom, client.bottom);
  };
  expectFills();
  // SWP_NOMOVE makes Windows ignore the zero position, so only the size changes.
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOMOVE);
  expectFills();
}

TEST(Win32Window, TheLastWindowUnregistersTheClassAndQuitOnCloseQuits) {
  StubEngine engine;
  {
    Win32Window first(engine);
    Win32Window second(engine);
    ASSERT_TRUE(first.CreateTopLevelWindow(L"one", {10, 10}, {200, 100}));
    ASSERT_TRUE(second.CreateTopLevelWindow(L"two", {20, 20}, {200, 100}));
    first.SetQuitOnClose(true);
    DestroyWindow(first.GetHandle());
    EXPECT_EQ(first.GetHandle(), nullptr);
    MSG quit{};
    // Looks for WM_QUIT alone and removes it, so it cannot end a message loop in a later test.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
    WNDCLASSW info{};
    EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::kClassName, &info)) << "one window is left";
  }
  // Already unregistered: a second unregistration finds no class.
  EXPECT_FALSE(UnregisterClassW(Win32Window::kClassName, GetModuleHandleW(nullptr)));
  // Read straight after the failed call, before another API call can replace the error. It
  // separates a missing class from one that is still in use.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

// Runs in a child process started by DpiScaling below: a running process
// keeps the DPI it started with.
TEST(DpiChild, TheWindowScalesToTheSystemDpi) {
  // The variable is set only for the child, so an ordinary run of all tests skips this one.
  const char* expected = std::getenv("CARVELO_EXPECTED_DPI");
  if (expected == nullptr) GTEST_SKIP() << "only in a child process";
  const UINT dpi = static_cast<UINT>(std::atoi(expected));
  StubEngine engine;
  Win32Window window(engine);
  ASSERT_TRUE(window.CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900}));
  EXPECT_EQ(GetDpiForWindow(window.GetHandle()), dpi);
  const RECT rect = WindowRectOf(window.GetHandle());
  // Multiplying before dividing keeps the precision, and the integer division drops the fraction:
  // at 120 DPI, 10 * 120 / 96 gives 12, not 12.5. The size becomes 1800 by 1125.
  const int origin = 10 * static_cast<int>(dpi) / 96;
  EXPECT_EQ(rect.left, origin);
  EXPECT_EQ(rect.top, origin);
  EXPECT_EQ(rect.right - rect.left, 1440 * static_cast<int>(dpi) / 96);
  EXPECT_EQ(rect.bottom - rect.top, 900 * static_cast<int>(dpi) / 96);
}

// Returns the child's exit code, where 0 means that its test passed. 100 means that the DPI could
// not be written, 101 that the child did not start, and 102 that its exit code could not be read.
DWORD RunDpiChild(DWORD dpi) {
  RegistryValue logPixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
  if (!logPixels.SetDword(dpi)) return 100;
  // The child inherits this process's environment, so the variable must be set before
  // CreateProcessW; it is removed again right after.
  SetEnvironmentVariableW(L"CARVELO_EXPECTED_DPI", std::to_wstring(dpi).c_str());
  // CreateProcessW may write into the command line, so it is kept in a modifiable string. The
  // quotes keep a program path with spaces together.
  std::wstring command = L"\"" + Wide(ProgramPath()) + L"\" --gtest_filter=DpiChild.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"CARVELO_EXPECTED_DPI", nullptr);
  if (!started) return 101;
  // Waits at most a minute. For a child that is still running, the exit code reads as
  // STILL_ACTIVE, which is not 0, so the test fails.
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 102;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class DpiScaling : public ::testing::TestWithParam<DWORD> {};

TEST_P(DpiScaling, AChildProcessOpensTheWindowScaled) { EXPECT_EQ(RunDpiChild(GetParam()), 0u); }

INSTANTIATE_TEST_SUITE_P(Dpi, DpiScaling, ::testing::Values(96u, 120u, 144u));

}  // namespace
}  // namespace carvelo::host
