/*
 * Drives a real top-level window through creation, tray use, closing and shell restarts, with a
 * stub engine behind it. Window and tray messages are sent directly to the window, while first
 * frames, foreground notices and exit answers take effect only once the message queue is drained.
 * That is why the tests alternate between sending, checking and draining. The application's side
 * is played by handlers installed on the messenger of the stub's current view, so the window must
 * be created before they are. Results are read back from Windows, the shell, the window object and
 * the engine's record.
 */
#include "win/main_window.h"

#include "channel/channel_names.h"
#include "host/win/stub_engine.h"
#include "host/win/win_test_support.h"
#include "portable/exit_agreement.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace carvelo::host {
namespace main_window_test {

using testing::AppSide;
using testing::ComApartment;
using testing::DrainMessages;
using testing::RedirectedKnownFolder;
using testing::RegistryValue;
using testing::ScratchFolder;
using testing::StubEngine;
using testing::WaitUntil;
using testing::Wide;
using testing::WriteWholeFile;

const std::string kScope(64, 'a');

RECT WindowRectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The shell's answer to a request about icon 1 of `window`.
bool ShellAccepts(DWORD request, HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  // The shell identifies an icon by its window and id together, so both must match the ones the
  // host used for the icon.
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = NIF_TIP;
  wcscpy_s(data.szTip, L"CARVELO");
  // NIM_ADD fails for an icon that is already there, while NIM_MODIFY and NIM_DELETE fail for one
  // that is not. The tests read the icon's presence from this. A NIM_ADD that succeeds leaves a
  // new icon behind.
  return Shell_NotifyIconW(request, &data);
}

// Queues the keys that pick a tray menu item before the menu opens: the
// menu's modal loop reads them from the thread's queue.
void QueueMenuKeys(HWND window, int downPresses) {
  for (int i = 0; i < downPresses; ++i) {
    PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    // In the lParam of WM_KEYUP, bits 30 and 31 say that the key was down and is being released;
    // the low word is a repeat count of 1.
    PostMessageW(window, WM_KEYUP, VK_DOWN, 0xC0000001);
  }
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(window, WM_KEYUP, VK_RETURN, 0xC0000001);
}

// The application's side of "confirmExit": answers with `agrees` and counts
// the questions.
class ExitAnswerer {
 public:
  // Takes the messenger of the view that exists now, so the window must have been created first.
  // The handler is given this object's address and stays installed until the destructor removes
  // it.
  ExitAnswerer(StubEngine& engine, bool agrees)
      : engine_(engine), messenger_(engine.record.messenger), agrees_(agrees) {
    const auto& c = messenger_->Embedder();
    c.set_handler(
        c.context, kLifecycleChannel,
        [](const uint8_t* message, size_t size, CarveloResponseHandle* response, void* user) {
          auto* self = static_cast<ExitAnswerer*>(user);
          const auto call = standard_method_codec::decodeMethodCall({message, size});
          // Only "confirmExit" is counted, but whatever arrives on the channel is answered with
          // the same boolean.
          if (call && call->method == "confirmExit") ++self->asked;
          const auto reply = standard_method_codec::encodeSuccessEnvelope(EncodableValue(self->agrees_));
          const auto& m = self->messenger_->Embedder();
          m.send_response(m.context, response, reply.data(), reply.size());
        },
        this);
  }
  ~ExitAnswerer() {
    // The stub view owns the messenger and clears the record when it is destroyed. A mismatch
    // therefore means that messenger_ no longer points to a live object and must not be used.
    if (engine_.record.messenger != messenger_) return;  // the view is gone
    const auto& c = messenger_->Embedder();
    c.set_handler(c.context, kLifecycleChannel, nullptr, nullptr);
  }
  // The handler holds the address of this very object, so a copy would not receive calls, yet its
  // destructor would remove the handler.
  ExitAnswerer(const ExitAnswerer&) = delete;
  ExitAnswerer& operator=(const ExitAnswerer&) = delete;

  int asked = 0;

 private:
  StubEngine& engine_;
  HostMessenger* messenger_;
  bool agrees_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Destroys the window while the engine and the redirected folder still exist, then runs what is
  // left in the queue so that it does not reach the next test on this thread.
  void TearDown() override {
    window.reset();
    DrainMessages();
  }

  // Leaves the window hidden, because the stub draws its first frame only from a task run by the
  // message loop. Tests that must act before that frame call this instead of CreateAndShow.
  bool Create() {
    window = std::make_unique<MainWindow>(engine, ProjectForDataFolder({}));
    return window->CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900});
  }
  // Creates the window and lets the engine draw its first frame.
  void CreateAndShow() {
    ASSERT_TRUE(Create());
    DrainMessages();
    ASSERT_TRUE(IsWindowVisible(Handle()));
    // Activation makes the window post itself a foreground re-check. The second drain uses it up,
    // so that a test starts with a quiet queue.
    SetForegroundWindow(Handle());
    DrainMessages();
  }
  HWND Handle() const { return window->GetHandle(); }
  std::string StateDirectory() const { return scratch.Child("Local\\CARVELO\\WindowsIntegration\\v1"); }
  // Puts the window in the state where WM_CLOSE hides it instead of ending it.
  void ActivateScopeWithCloseToTray(AppSide& app) {
    ASSERT_TRUE(app.Call("activateScope", EncodableMap{{"scope", kScope}}).envelope.success);
    ASSERT_TRUE(app.Call("setCloseToTray", EncodableMap{{"enabled", true}}).envelope.success);
  }
  // Passes the icon id in wParam and the mouse message in lParam, as the shell's callback does.
  // Sending rather than posting means that the window has handled the click on return; for a menu
  // click, that is after the menu has closed.
  void SendTray(UINT mouseMessage) { SendMessageW(Handle(), kTrayCallbackMessage, kTrayIconId, mouseMessage); }

  // Members are built in this order and destroyed in reverse. The initialiser of localData reads
  // scratch, and window is created with engine, so each must stay below what it uses.
  ComApartment com;
  ScratchFolder scratch;
  RedirectedKnownFolder localData{L"Local AppData", scratch.Child("Local")};
  StubEngine engine;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StaysHiddenUntilTheFirstFrameThenShowsNormally) {
  ASSERT_TRUE(Create());
  const HWND handle = Handle();
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_EQ(GetParent(engine.record.view), handle) << "the view is the child content";
  EXPECT_EQ(engine.record.viewsCreated, 1);
  EXPECT_EQ(engine.record.pluginRegistrations, 1);
  RECT client{};
  GetClientRect(handle, &client);
  // The view is created with the size of the client area, not with the larger outer size given to
  // CreateTopLevelWindow.
  EXPECT_EQ(engine.record.width, client.right);
  EXPECT_EQ(engine.record.height, client.bottom);
  wchar_t title[32] = {};
  GetWindowTextW(handle, title, 32);
  EXPECT_STREQ(title, L"CARVELO");
  // The requested size is that of the outer rectangle: 10 + 1440 = 1450 and 10 + 900 = 910. This
  // holds at 96 DPI, where nothing is scaled.
  EXPECT_TRUE(SameRect(WindowRectOf(handle), RECT{10, 10, 1450, 910}));

  // Runs the queued frame task; its next-frame callback is what shows the window.
  DrainMessages();
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_FALSE(IsIconic(handle));
}

TEST_F(MainWindowTest, AddsItsTrayIconAndRemovesItWhenClosed) {
  CreateAndShow();
  // Saved before closing, so that the destroyed window can still be named to IsWindow and to the
  // shell.
  const HWND handle = Handle();
  EXPECT_TRUE(window->IsTrayIconPresent());
  EXPECT_FALSE(ShellAccepts(NIM_ADD, handle)) << "the icon is already there";
  EXPECT_TRUE(ShellAccepts(NIM_MODIFY, handle));

  // No workspace is active: closing ends the window, and with it the icon and
  // the view, once the application (which does not answer here) agreed.
  SendMessageW(handle, WM_CLOSE, 0, 0);
  // The exit question and its outcome pass through the message loop, so the window is still there
  // until this drain.
  DrainMessages();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(window->IsTrayIconPresent());
  EXPECT_EQ(window->Integration(), nullptr);
  EXPECT_EQ(engine.record.view, nullptr);
  EXPECT_FALSE(ShellAccepts(NIM_MODIFY, handle)) << "the icon was deleted";
}

// Without withEngine the controller reports HasEngine() as false but has a view window; without
// withView it has an engine but a null view window. Either one alone must make creation fail.
struct CreationFailure {
  const char* name;
  bool withEngine;
  bool withView;
};

class MainWindowCreationTest : public MainWindowTest, public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(MainWindowCreationTest, FailsWithoutEngineOrView) {
  // The stub reads these flags when the controller is created, so they must be set before
  // Create().
  engine.withEngine = GetParam().withEngine;
  engine.withView = GetParam().withView;
  EXPECT_FALSE(Create());
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowCreationTest,
                         ::testing::Values(CreationFailure{"noEngine", false, true},
                                           CreationFailure{"noView", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, StartsMinimisedWithoutActivationWhenTheLaunchPreferenceSaysSo) {
  ASSERT_TRUE(CreateDirectoryW(Wide(scratch.Child("Local")).c_str(), nullptr));
  // CreateDirectoryW makes one level at a time, so the parents must come first in this list.
  for (const char* part : {"\\CARVELO", "\\CARVELO\\WindowsIntegration", "\\CARVELO\\WindowsIntegration\\v1"}) {
    ASSERT_TRUE(CreateDirectoryW(Wide(scratch.Child("Local") + part).c_str(), nullptr));
  }
  // The file has to be in place before the window starts. With 1 on its second line, the first
  // frame shows the window minimised.
  ASSERT_TRUE(WriteWholeFile(StateDirectory() + "\\launch.state", "CARVELO_WINDOWS_LAUNCH_V1\n1\n"));
  ASSERT_TRUE(Create());
  DrainMessages();
  EXPECT_TRUE(IsIconic(Handle()));
  EXPECT_NE(GetForegroundWindow(), Handle());
}

TEST_F(MainWindowTest, ARestoreFromTheTrayBeforeTheFirstFrameShowsTheWindowNormally) {
  CreateDirectoryW(Wide(scratch.Child("Local")).c_str(), nullptr);
  for (const char* part : {"\\CARVELO", "\\CARVELO\\WindowsIntegration", "\\CARVELO\\WindowsIntegration\\v1"}) {
    CreateDirectoryW(Wide(scratch.Child("Local") + part).c_str(), nullptr);
  }
  ASSERT_TRUE(WriteWholeFile(StateDirectory() + "\\launch.state", "CARVELO_WINDOWS_LAUNCH_V1\n1\n"));
  ASSERT_TRUE(Create());
  // Sent before the queue is drained, so the click arrives ahead of the first frame. The user's
  // restore must then win over the saved preference to start minimised.
  SendTray(WM_LBUTTONUP);
  DrainMessages();
  EXPECT_TRUE(window->RestoredByUser());
  EXPECT_TRUE(IsWindowVisible(Handle()));
  EXPECT_FALSE(IsIconic(Handle()));
}

// Pairs one window message with the number of "workspaceForegroundChanged" calls it must cause in
// the application.
struct RecheckCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  int changes;
};

class ForegroundRecheckTest : public MainWindowTest, public ::testing::WithParamInterface<RecheckCase> {};

TEST_P(ForegroundRecheckTest, IsPostedAfterActivationShowAndRestoredOrMinimisedSizes) {
  CreateAndShow();
  AppSide app(engine);
  // Uses up notices still queued from showing the window. Only the difference from this count is
  // compared, so earlier notices do not matter.
  DrainMessages();
  const int before = app.ForegroundChanges();
  // Only the message is delivered; the window's real size and activation are not changed first.
  // The notice to the application follows from the re-check posted to the queue, hence the drain
  // after it.
  SendMessageW(Handle(), GetParam().message, GetParam().wParam, 0);
  DrainMessages();
  EXPECT_EQ(app.ForegroundChanges() - before, GetParam().changes);
}

// recheckItself sends the re-check message directly and so tests the second half of the path
// alone: one re-check gives one notice. The two maximise codes expect 0, unlike the other WM_SIZE
// cases.
INSTANTIATE_TEST_SUITE_P(Messages, ForegroundRecheckTest,
                         ::testing::Values(RecheckCase{"restored", WM_SIZE, SIZE_RESTORED, 1},
                                           RecheckCase{"minimised", WM_SIZE, SIZE_MINIMIZED, 1},
                                           RecheckCase{"maximised", WM_SIZE, SIZE_MAXIMIZED, 0},
                                           RecheckCase{"maxShow", WM_SIZE, SIZE_MAXSHOW, 0},
                                           RecheckCase{"activate", WM_ACTIVATE, WA_ACTIVE, 1},
                                           RecheckCase{"activateApp", WM_ACTIVATEAPP, TRUE, 1},
                                           RecheckCase{"showWindow", WM_SHOWWINDOW, TRUE, 1},
                                           RecheckCase{"recheckItself", kForegroundRecheckMessage, 0, 1},
                                           RecheckCase{"other", WM_NULL, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed call, a result that is not a bool and a plain false all give false. Only a successful
// answer of true counts as being in the foreground.
bool AnswersForeground(AppSide& app) {
  const auto reply = app.Call("workspaceForeground");
  const bool* value = reply.envelope.result.as<bool>();
  return reply.envelope.success && value != nullptr && *value;
}

TEST_F(MainWindowTest, WorkspaceForegroundFollowsTheRealWindowState) {
  CreateAndShow();
  AppSide app(engine);
  EXPECT_TRUE(AnswersForeground(app));

  ShowWindow(Handle(), SW_MINIMIZE);
  EXPECT_FALSE(AnswersForeground(app)) << "minimised";
  ShowWindow(Handle(), SW_RESTORE);
  // Restoring and coming to the front are separate conditions, so the window is brought forward
  // explicitly before the answer is expected to be true.
  SetForegroundWindow(Handle());
  EXPECT_TRUE(AnswersForeground(app));

  // Another application's window in front.
  const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The other window belongs to this process too. What matters is that the foreground window is no
  // longer the main window, although that one is still visible and not minimised.
  SetForegroundWindow(other);
  EXPECT_FALSE(AnswersForeground(app)) << "behind another window";
  DestroyWindow(other);

  ShowWindow(Handle(), SW_HIDE);
  EXPECT_FALSE(AnswersForeground(app)) << "hidden";
}

TEST_F(MainWindowTest, CloseHidesInTheTrayOnlyWhileTheWorkspaceAsksForIt) {
  CreateAndShow();
  AppSide app(engine);
  ActivateScopeWithCloseToTray(app);

  // No drain follows: hiding happens while WM_CLOSE is handled, without asking the application
  // first.
  SendMessageW(Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(Handle()));
  EXPECT_FALSE(IsWindowVisible(Handle()));

  SendTray(WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(Handle()));
  EXPECT_TRUE(window->RestoredByUser());
  EXPECT_EQ(GetForegroundWindow(), Handle());

  SendTray(WM_MOUSEMOVE);
  EXPECT_TRUE(IsWindowVisible(Handle()));
}

struct TrayClick {
  const char* name;
  UINT mouseMessage;
  bool restores;
};

class TrayClickTest : public MainWindowTest, public ::testing::WithParamInterface<TrayClick> {};

TEST_P(TrayClickTest, ClicksOnTheIconOrBalloonRestoreAHiddenWindow) {
  CreateAndShow();
  ShowWindow(Handle(), SW_HIDE);
  SendTray(GetParam().mouseMessage);
  // IsWindowVisible returns a BOOL, so it is turned into a bool before the comparison. The second
  // check makes sure that RestoredByUser() changes only with clicks that really restore.
  EXPECT_EQ(IsWindowVisible(Handle()) != FALSE, GetParam().restores);
  EXPECT_EQ(window->RestoredByUser(), GetParam().restores);
}

INSTANTIATE_TEST_SUITE_P(Messages, TrayClickTest,
                         ::testing::Values(TrayClick{"leftUp", WM_LBUTTONUP, true},
                                           TrayClick{"leftDoubleClick", WM_LBUTTONDBLCLK, true},
                                           TrayClick{"balloonClick", NIN_BALLOONUSERCLICK, true},
                                           TrayClick{"leftDown", WM_LBUTTONDOWN, false},
                                           TrayClick{"mouseMove", WM_MOUSEMOVE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ExitFromTheTrayMenuClosesEvenWithCloseToTray) {
  CreateAndShow();
  AppSide app(engine);
  ActivateScopeWithCloseToTray(app);
  const HWND handle = Handle();

  // Three presses are enough because the down key passes over the separator: Open, Minimize, Exit.
  QueueMenuKeys(handle, 3);  // Open, Minimize, (separator), Exit
  SendTray(WM_RBUTTONUP);
  // The menu has closed by now and the choice is recorded, but the window itself ends only after
  // the drain.
  EXPECT_TRUE(window->ExitRequested());
  DrainMessages();
  EXPECT_FALSE(IsWindow(handle));
}

struct ExitCase {
  const char* name;
  bool fromTrayMenu;  // "Exit CARVELO" while closing would hide in the tray
  bool agrees;
};

class QuitAgreementTest : public MainWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(QuitAgreementTest, QuittingAsksTheApplicationFirst) {
  CreateAndShow();
  AppSide app(engine);
  // Must be installed before the first close, because the question goes to whichever handler the
  // channel has when it is delivered.
  ExitAnswerer answerer(engine, GetParam().agrees);
  const HWND handle = Handle();
  if (GetParam().fromTrayMenu) {
    ActivateScopeWithCloseToTray(app);
    QueueMenuKeys(handle, 3);  // Open, Minimize, (separator), Exit
    SendTray(WM_RBUTTONUP);
  } else {
    SendMessageW(handle, WM_CLOSE, 0, 0);
  }
  // In the tray cases, closing to the tray is switched on, yet this WM_CLOSE must not hide the
  // window while an exit is pending.
  SendMessageW(handle, WM_CLOSE, 0, 0);  // a second try shares the open question
  EXPECT_TRUE(IsWindow(handle)) << "nothing closes before the application answered";
  DrainMessages();

  EXPECT_EQ(answerer.asked, 1);
  // An agreeing application must leave no window, and a refusing one must leave it open, so the
  // expected value is the opposite of agrees.
  EXPECT_EQ(IsWindow(handle) != FALSE, !GetParam().agrees);
  if (!GetParam().agrees) {
    EXPECT_TRUE(IsWindowVisible(handle)) << "kept open, not hidden in the tray";
    EXPECT_FALSE(window->ExitRequested()) << "keeping the program drops the exit request";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitAgreementTest,
                         ::testing::Values(ExitCase{"closeKeepsEditing", false, false},
                                           ExitCase{"closeDiscards", false, true},
                                           ExitCase{"trayExitKeepsEditing", true, false},
                                           ExitCase{"trayExitDiscards", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Wine opens no menu for a hidden owner, so the window is visible here.
TEST_F(MainWindowTest, MinimiseFromTheTrayMenuMinimisesTheWindow) {
  CreateAndShow();
  QueueMenuKeys(Handle(), 2);  // Open, Minimize
  SendTray(WM_RBUTTONUP);
  DrainMessages();
  // A minimised window still counts as visible to Windows, so IsIconic is needed to tell that it
  // was minimised and not hidden.
  EXPECT_TRUE(IsWindowVisible(Handle()));
  EXPECT_TRUE(IsIconic(Handle()));
  EXPECT_FALSE(window->ExitRequested());

  QueueMenuKeys(Handle(), 1);  // Open
  // WM_CONTEXTMENU must open the same menu as WM_RBUTTONUP; one press selects its first item,
  // which restores the minimised window.
  SendTray(WM_CONTEXTMENU);
  DrainMessages();
  EXPECT_FALSE(IsIconic(Handle()));
  EXPECT_TRUE(window->RestoredByUser());
}

TEST_F(MainWindowTest, OnceTheSessionEndsACloseReallyCloses) {
  CreateAndShow();
  AppSide app(engine);
  ActivateScopeWithCloseToTray(app);
  const HWND handle = Handle();

  // The query is accepted and at once marks an exit as requested. The WM_CLOSE that follows
  // therefore ends the window although closing to the tray is on.
  EXPECT_TRUE(SendMessageW(handle, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP));
  EXPECT_TRUE(window->ExitRequested());
  SendMessageW(handle, WM_CLOSE, 0, 0);
  DrainMessages();
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(MainWindowTest, ShellRestartReaddsTheIconOrRestoresTheWindow) {
  CreateAndShow();
  // Windows gives the same id for the same string throughout a session, so the test and the window
  // must arrive at equal values.
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_EQ(taskbarCreated, window->TaskbarCreatedMessage());

  // Deletes the icon without the window's knowledge, so the next add can succeed.
  ASSERT_TRUE(ShellAccepts(NIM_DELETE, Handle()));  // the shell lost the icon
  SendMessageW(Handle(), taskbarCreated, 0, 0);
  EXPECT_TRUE(window->IsTrayIconPresent());
  EXPECT_FALSE(ShellAccepts(NIM_ADD, Handle())) << "re-added";
  EXPECT_FALSE(window->RestoredByUser());

  // The icon cannot be added again (it is still there): the hidden window comes back.
  ShowWindow(Handle(), SW_HIDE);
  SendMessageW(Handle(), taskbarCreated, 0, 0);
  // The flag follows the result of the last attempt to add the icon, not what the shell really
  // shows. A hidden window without a usable icon could not be reached, so it is restored.
  EXPECT_FALSE(window->IsTrayIconPresent());
  EXPECT_TRUE(window->RestoredByUser());
  EXPECT_TRUE(IsWindowVisible(Handle()));
}

TEST_F(MainWindowTest, TheEngineSeesOtherMessagesAndReloadsFontsOnFontChange) {
  CreateAndShow();
  // Drops the messages recorded while the window was created and shown, so that the exact
  // comparison below sees only those sent here.
  engine.record.hookedMessages.clear();
  SendMessageW(Handle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(engine.record.fontReloads, 1);
  SendMessageW(Handle(), kForegroundRecheckMessage, 0, 0);
  SendMessageW(Handle(), kTrayCallbackMessage, kTrayIconId, WM_MOUSEMOVE);
  // The braces build a list with one element. WM_FONTCHANGE must both reach the engine's hook and
  // reload the fonts, whereas the other two messages are handled before the hook.
  EXPECT_EQ(engine.record.hookedMessages, std::vector<UINT>{WM_FONTCHANGE})
      << "the re-check and tray messages never reach the engine";
}

}  // namespace main_window_test
}  // namespace carvelo::host
