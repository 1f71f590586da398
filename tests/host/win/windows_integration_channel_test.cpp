// WindowsIntegration over the Win32 platform, driven like the application
// drives it: codec bytes on the channel, real files, registry and tray.
#include "win/main_window.h"

#include "host/portable/hashed_identity.h"
#include "host/win/stub_engine.h"
#include "host/win/win_test_support.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace carvelo::host {
namespace {

using testing::HashedIdentity;

using testing::AppSide;
using testing::ComApartment;
using testing::DrainMessages;
using testing::Exists;
using testing::ReadWholeFile;
using testing::RedirectedKnownFolder;
using testing::ScratchFolder;
using testing::StubEngine;
using testing::WaitUntil;
using testing::Wide;
using testing::WriteWholeFile;

// A scope name of 64 lower-case hex digits; it also becomes the name of the scope's state file.
const std::string kScope(64, 'b');

// Builds the publish arguments. Lists left out are sent as empty lists, so all three keys are
// present in every call.
EncodableValue Events(EncodableList expiry, EncodableList stock = {}, EncodableList followup = {}) {
  return EncodableMap{{"scope", kScope},
                      {"events", EncodableMap{{"expiry", expiry}, {"stock", stock}, {"followup", followup}}}};
}

// The shell's balloon: a visible tooltip window of Wine's shell.
bool BalloonVisible() {
  bool found = false;
  // A Win32 callback cannot capture, so the address of the result travels through the LPARAM.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (wcscmp(name, L"tooltips_class32") == 0 && IsWindowVisible(window)) {
          *reinterpret_cast<bool*>(data) = true;
          // Returning FALSE ends the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Holds one window, its stub engine and the application's end of the channel. Tests put their
// files in place first and then call Open(), because the window reads its saved state while
// starting.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateDirectoryW makes one level at a time, so the list goes from the outermost folder
    // inwards; the empty entry creates Local itself. With the folders there, a test can write
    // state files before Open().
    for (const char* part : {"", "\\CARVELO", "\\CARVELO\\WindowsIntegration", "\\CARVELO\\WindowsIntegration\\v1"}) {
      CreateDirectoryW(Wide(scratch.Child("Local") + part).c_str(), nullptr);
    }
  }
  void TearDown() override {
    // Reverse of the order in Open(). The messages are drained last, so that nothing posted during
    // destruction reaches the next test on this thread.
    app.reset();
    window.reset();
    DrainMessages();
  }
  // Fatal failures inside stop the test: call as ASSERT_NO_FATAL_FAILURE(Open()).
  void Open() {
    // The redirected folders are already in force here, so the window finds the scratch state and
    // not the user's own.
    window = std::make_unique<MainWindow>(engine, ProjectForDataFolder({}));
    ASSERT_TRUE(window->CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900}));
    DrainMessages();
    // Publishing is blocked for a window that is minimised or hidden, so the tests start with it
    // in front.
    SetForegroundWindow(window->GetHandle());
    DrainMessages();
    app = std::make_unique<AppSide>(engine);
  }
  std::string State(const std::string& name) const {
    // Must match the folders made in SetUp().
    return scratch.Child("Local\\CARVELO\\WindowsIntegration\\v1\\" + name);
  }
  std::string ScopeFile() const { return State(kScope + ".state"); }
  AppSide::Reply Call(const std::string& method, const EncodableValue& arguments = {}) {
    return app->Call(method, arguments);
  }
  // A failed ASSERT leaves only this function; the calling test goes on and fails at its next
  // check.
  void Activate() { ASSERT_TRUE(Call("activateScope", EncodableMap{{"scope", kScope}}).envelope.success); }
  static void ExpectError(const AppSide::Reply& reply, const std::string& code) {
    EXPECT_FALSE(reply.envelope.success);
    EXPECT_EQ(reply.envelope.code, code);
  }
  static std::string Text(const AppSide::Reply& reply) {
    // A result that is not a string gives empty text, which matches none of the expected states.
    const auto* text = reply.envelope.result.as<std::string>();
    return text == nullptr ? "" : *text;
  }
  // The pointer leads into the reply, so it is valid only while the reply lives. A temporary reply
  // lasts to the end of the full expression, which is enough for a single EXPECT_EQ.
  static const EncodableValue* Field(const AppSide::Reply& reply, const std::string& key) {
    return reply.envelope.result.find(key);
  }

  // The order matters: the folders are redirected after the scratch folder exists and before the
  // engine and window, and they are restored only after both are gone.
  ComApartment com;
  ScratchFolder scratch;
  RedirectedKnownFolder localData{L"Local AppData", scratch.Child("Local")};
  // SetUp() does not create this folder, so saving the start-up shortcut has to.
  RedirectedKnownFolder startup{L"Startup", scratch.Child("Startup")};
  StubEngine engine;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AppSide> app;
};

// Walks through a first run on an empty state folder and checks at each step which file appears
// and with which bytes.
TEST_F(ChannelTest, FirstRunActivatesWithoutAFileAndSavesExactBytes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The lock is taken when the window opens, before any scope is active.
  EXPECT_TRUE(Exists(State("state.lock")));
  const auto before = Call("status");
  ExpectError(before, "NO_SCOPE");
  EXPECT_EQ(before.envelope.message, "No active Windows workspace; preferences are unavailable");

  Activate();
  EXPECT_FALSE(Exists(ScopeFile())) << "activation creates no file";
  const auto status = Call("status");
  EXPECT_EQ(*Field(status, "optedIn"), EncodableValue(false));
  EXPECT_EQ(*Field(status, "osState"), EncodableValue("shellAccepting"));
  const auto desktop = Call("desktopStatus");
  EXPECT_EQ(*Field(desktop, "launchPreferencesAvailable"), EncodableValue(true));
  EXPECT_EQ(*Field(desktop, "startMinimized"), EncodableValue(false));
  EXPECT_EQ(*Field(desktop, "trayAvailable"), EncodableValue(true));
  EXPECT_EQ(*Field(desktop, "startupOsState"), EncodableValue("notConfigured"));

  const auto enabled = Call("setEnabled", EncodableMap{{"enabled", true}});
  EXPECT_EQ(*Field(enabled, "optedIn"), EncodableValue(true));
  EXPECT_EQ(*Field(enabled, "allowed"), EncodableValue(true));
  // The first digit is the notification choice and the second is close-to-tray; the identities
  // already delivered would follow, one per line.
  EXPECT_EQ(ReadWholeFile(ScopeFile()), "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n");

  ASSERT_TRUE(Call("setStartMinimized", EncodableMap{{"enabled", true}}).envelope.success);
  EXPECT_EQ(ReadWholeFile(State("launch.state")), "CARVELO_WINDOWS_LAUNCH_V1\n1\n");
  EXPECT_FALSE(Exists(State("launch.state.tmp")));

  ASSERT_TRUE(Call("setStartup", EncodableMap{{"enabled", true}}).envelope.success);
  EXPECT_TRUE(Exists(scratch.Child("Startup\\CARVELO.lnk")));
  const auto unknown = Call("unknownMethod");
  // An unknown method is answered as not implemented, which is a different reply from an error
  // envelope.
  EXPECT_TRUE(unknown.notImplemented);
}

struct DamagedScope {
  const char* name;
  std::string bytes;
};

class DamagedScopeTest : public ChannelTest, public ::testing::WithParamInterface<DamagedScope> {};

// A file that does not parse must not be repaired or overwritten: activation fails, no scope
// becomes active and the bytes stay as they were.
TEST_P(DamagedScopeTest, ActivationFailsAndTheFileStays) {
  ASSERT_TRUE(WriteWholeFile(ScopeFile(), GetParam().bytes));
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto reply = Call("activateScope", EncodableMap{{"scope", kScope}});
  ExpectError(reply, "STATE_UNAVAILABLE");
  EXPECT_EQ(reply.envelope.message, "Windows preferences are locked, corrupt, or unavailable");
  ExpectError(Call("status"), "NO_SCOPE");
  EXPECT_EQ(ReadWholeFile(ScopeFile()), GetParam().bytes);
}

// A valid scope file with notifications on and the given number of distinct identities.
std::string ManyIdentities(int count) {
  std::string text = "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n";
  for (int i = 0; i < count; ++i) text += HashedIdentity(i) + "\n";
  return text;
}

// Each case departs from the format in one way. The tooMany file has 4097 identities, one more
// than the 4096 that the ledger test loads successfully.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedScopeTest,
    ::testing::Values(DamagedScope{"carriageReturns", "CARVELO_WINDOWS_SCOPE_V1\r\n1\r\n0\r\n"},
                      DamagedScope{"upperCaseHex", "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + std::string(64, 'A') + "\n"},
                      DamagedScope{"duplicate", "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + HashedIdentity(1) + "\n" +
                                                    HashedIdentity(1) + "\n"},
                      DamagedScope{"emptyLine", "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n\n"},
                      DamagedScope{"noFinalLineFeed", "CARVELO_WINDOWS_SCOPE_V1\n1\n0"}, DamagedScope{"empty", ""},
                      DamagedScope{"tooMany", ManyIdentities(4097)}),
    [](const auto& info) { return std::string(info.param.name); });

// The delivered set keeps only the current events, so it fills up only when
// one publish carries more than 4096 identities.
TEST_F(ChannelTest, TheLedgerKeepsTheCurrentEventsAndRefusesMoreThan4096) {
  // The largest ledger that still loads; it holds the identities 0 to 4095.
  ASSERT_TRUE(WriteWholeFile(ScopeFile(), ManyIdentities(4096)));
  ASSERT_NO_FATAL_FAILURE(Open());
  Activate();
  // Both identities are already in the ledger, so nothing is posted. The file is not reduced to
  // these two either, as the next check shows.
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(3), HashedIdentity(4095)}))), "unchanged");
  EXPECT_EQ(ReadWholeFile(ScopeFile()), ManyIdentities(4096)) << "nothing saved";

  EncodableList expiry;
  EncodableList stock;
  // 4096 new identities here and one more in the stock list make 4097, so the limit must apply to
  // all lists together. None of them is in the file, and the whole call is refused without posting
  // a part.
  for (int i = 0; i < 4096; ++i) expiry.push_back(HashedIdentity(10000 + i));
  stock.push_back(HashedIdentity(20000));
  const auto full = Call("publish", Events(expiry, stock));
  ExpectError(full, "NOTIFICATIONS_FAILED");
  EXPECT_EQ(full.envelope.message, "Notification deduplication ledger is full; no events were posted");
  EXPECT_EQ(ReadWholeFile(ScopeFile()), ManyIdentities(4096));

  // Identity 3 is known and 5000 is new, so something is posted. The saved ledger then shrinks
  // from 4096 entries to the two current ones, which is how room is made again.
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(3), HashedIdentity(5000)}))), "posted");
  EXPECT_EQ(ReadWholeFile(ScopeFile()),
            "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + HashedIdentity(3) + "\n" + HashedIdentity(5000) + "\n");
}

TEST_F(ChannelTest, ADamagedLaunchFileMakesLaunchPreferencesUnavailable) {
  ASSERT_TRUE(WriteWholeFile(State("launch.state"), "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n"));
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(IsWindowVisible(window->GetHandle()) && !IsIconic(window->GetHandle())) << "not started minimised";
  Activate();
  const auto desktop = Call("desktopStatus");
  EXPECT_EQ(*Field(desktop, "launchPreferencesAvailable"), EncodableValue(false));
  EXPECT_EQ(*Field(desktop, "startMinimized"), EncodableValue(false));
  // Even saving false, the value just reported, is refused, because writing would replace a file
  // that could not be understood.
  const auto save = Call("setStartMinimized", EncodableMap{{"enabled", false}});
  ExpectError(save, "STATE_WRITE_FAILED");
  EXPECT_EQ(save.envelope.message, "Could not verify or save start-minimized preference");
  EXPECT_EQ(ReadWholeFile(State("launch.state")), "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n");
}

TEST_F(ChannelTest, ARefusedMoveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Starts with notifications off, so a change that got through would be visible in the file and
  // in memory.
  ASSERT_TRUE(WriteWholeFile(ScopeFile(), "CARVELO_WINDOWS_SCOPE_V1\n0\n0\n"));
  ASSERT_NO_FATAL_FAILURE(Open());
  Activate();
  // Without FILE_SHARE_DELETE the file can be read but not replaced while this handle is open.
  const HANDLE held = CreateFileW(Wide(ScopeFile()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto reply = Call("setEnabled", EncodableMap{{"enabled", true}});
  CloseHandle(held);
  ExpectError(reply, "STATE_WRITE_FAILED");
  EXPECT_EQ(ReadWholeFile(ScopeFile()), "CARVELO_WINDOWS_SCOPE_V1\n0\n0\n");
  EXPECT_FALSE(Exists(ScopeFile() + ".tmp"));
  EXPECT_EQ(*Field(Call("status"), "optedIn"), EncodableValue(false)) << "memory keeps the old state";
}

// Both windows use the same redirected state folder, so they compete for one state.lock.
TEST_F(ChannelTest, ASecondInstanceCannotTakeTheLockAndTheFirstKeepsWorking) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StubEngine otherEngine;
  MainWindow other(otherEngine, ProjectForDataFolder({}));
  ASSERT_TRUE(other.CreateTopLevelWindow(L"CARVELO", {10, 10}, {1440, 900}));
  {
    // The inner block ends the application side before its window, as TearDown() does for the
    // fixture's pair.
    AppSide otherApp(otherEngine);
    ExpectError(otherApp.Call("activateScope", EncodableMap{{"scope", kScope}}), "STATE_UNAVAILABLE");
    // Needs neither the lock nor an active scope, so the second window can still answer it.
    const auto foreground = otherApp.Call("workspaceForeground");
    EXPECT_TRUE(foreground.envelope.success);
  }
  Activate();
  EXPECT_TRUE(Call("setEnabled", EncodableMap{{"enabled", true}}).envelope.success);
}

TEST_F(ChannelTest, PublishShowsOneBalloonPerNewIdentityOnlyInTheForeground) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Activate();
  ASSERT_TRUE(Call("setEnabled", EncodableMap{{"enabled", true}}).envelope.success);

  // The file lists 2 before 7 although 7 is in the first list, so the saved order does not follow
  // the order of the lists.
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(7)}, {HashedIdentity(2)}))), "posted");
  EXPECT_EQ(ReadWholeFile(ScopeFile()),
            "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + HashedIdentity(2) + "\n" + HashedIdentity(7) + "\n");
  // The shell shows the balloon some time after the call returns, so the test waits instead of
  // checking once.
  EXPECT_TRUE(WaitUntil(BalloonVisible, 5000));
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(7)}))), "unchanged");

  EXPECT_TRUE(Call("clearVisible").envelope.success);
  EXPECT_TRUE(WaitUntil([] { return !BalloonVisible(); }, 5000));

  // Tries a minimised and then a hidden window. A blocked identity must not be recorded, or it
  // would count as delivered without having been shown.
  ShowWindow(window->GetHandle(), SW_MINIMIZE);
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(9)}))), "blocked");
  ShowWindow(window->GetHandle(), SW_HIDE);
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(9)}))), "blocked");
  EXPECT_EQ(ReadWholeFile(ScopeFile()).value_or("").find(HashedIdentity(9)), std::string::npos) << "nothing recorded";

  ASSERT_TRUE(Call("setEnabled", EncodableMap{{"enabled", false}}).envelope.success);
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(9)}))), "disabled");
  // Notifications are off by now, yet the upper-case identity gives an error and not "disabled":
  // the arguments are checked before the setting.
  ExpectError(Call("publish", Events({std::string(64, 'F')})), "NOTIFICATIONS_FAILED");
}

TEST_F(ChannelTest, EndSessionShowsAWindowHiddenInTheTrayAndLeavesNoScope) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Activate();
  ASSERT_TRUE(Call("setCloseToTray", EncodableMap{{"enabled", true}}).envelope.success);
  // With close-to-tray on, closing hides the window instead of destroying it, so its handle stays
  // valid for the checks below.
  SendMessageW(window->GetHandle(), WM_CLOSE, 0, 0);
  ASSERT_FALSE(IsWindowVisible(window->GetHandle()));
  EXPECT_TRUE(Call("endSession").envelope.success);
  EXPECT_TRUE(IsWindowVisible(window->GetHandle()));
  ExpectError(Call("status"), "NO_SCOPE");
  // Notifications were never enabled, hence 0, and close-to-tray was, hence 1. Ending the session
  // drops the scope from memory only.
  EXPECT_EQ(ReadWholeFile(ScopeFile()), "CARVELO_WINDOWS_SCOPE_V1\n0\n1\n") << "the file stays";
}

TEST_F(ChannelTest, WithoutTheTrayIconNotificationsAreUnavailable) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Activate();
  ASSERT_TRUE(Call("setEnabled", EncodableMap{{"enabled", true}}).envelope.success);
  // The shell lost the icon and could not take it back.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window->GetHandle();
  data.uID = kTrayIconId;
  // Removes the program's own icon directly at the shell, so the window does not learn of it.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  data.uFlags = NIF_TIP;
  // Takes the same window and id for an icon of the test's own, so the window's attempt to add its
  // icon again is refused as a duplicate.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  // SendMessageW returns only after the window has handled the message, so the result can be
  // checked at once.
  SendMessageW(window->GetHandle(), window->TaskbarCreatedMessage(), 0, 0);
  ASSERT_FALSE(window->IsTrayIconPresent());
  const auto status = Call("status");
  EXPECT_EQ(*Field(status, "osState"), EncodableValue("trayUnavailable"));
  EXPECT_EQ(*Field(status, "allowed"), EncodableValue(false));
  // The choice to receive notifications is still on, so "blocked" and not "disabled" is the right
  // answer.
  EXPECT_EQ(Text(Call("publish", Events({HashedIdentity(1)}))), "blocked");
  // The icon was added by the test, so the test takes it away again.
  Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace
}  // namespace carvelo::host
