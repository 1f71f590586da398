/*
 * Drives WindowsIntegration the way the application does, by sending encoded method calls through
 * a real HostMessenger, while FakeHostPlatform supplies files, tray, shell and window state. The
 * fixture's Call encodes a request, drains the task queue and sorts the raw answer into a Reply.
 * Most tests then compare that reply with the fake's files and counters, or with the state the
 * object exposes. Many depend on order: platform setup that the constructor reads must precede
 * Start, a scope must be active before preferences can change, and notifications must be enabled
 * before anything is posted.
 */
#include "portable/windows_integration.h"

#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "host/portable/fake_host_platform.h"
#include "host/portable/hashed_identity.h"
#include "host/portable/task_queue.h"
#include "portable/host_messenger.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace windows_integration_test {

using testing::HashedIdentity;

using testing::FakeHostPlatform;

// A scope is 64 lowercase hex characters and also names its state file. This must stay above
// kScopeFile, because namespace-scope objects in one source file are initialized in order of
// definition.
const std::string kIntegrationScope(64, 'c');
const std::string kScopeFile = FakeHostPlatform::StatePath(kIntegrationScope + ".state");
const std::string kLaunchFile = FakeHostPlatform::StatePath("launch.state");

// Kind starts as noHandler, so a Reply that Call returns early still has a defined meaning.
struct Reply {
  enum Kind { success, error, notImplemented, noHandler } kind = noHandler;
  EncodableValue value;
  std::string code;
  std::string message;
};

// Tests call Start themselves instead of relying on SetUp, because the lock and the launch state
// are taken from the platform during construction.
class WindowsIntegrationTest : public ::testing::Test {
 protected:
  void Start() { integration = std::make_unique<WindowsIntegration>(messenger, platform); }

  // Calls the host from the application side, through bytes only.
  Reply Call(const std::string& method, const EncodableValue& arguments = {}) {
    const auto message = standard_method_codec::encodeMethodCall({method, arguments});
    // The callback is a captureless lambda passed with a user pointer, so its results go through
    // this struct. It lives on the stack, which is why the reply has to arrive before Call
    // returns.
    struct Captured {
      bool replied = false;
      bool handled = false;
      std::vector<uint8_t> bytes;
    } captured;
    const auto& c = messenger.Embedder();
    c.send(
        c.context, kLocalNotificationsChannel, message.data(), message.size(),
        [](const uint8_t* data, size_t size, void* user) {
          auto* out = static_cast<Captured*>(user);
          out->replied = true;
          out->handled = data != nullptr;
          // The bytes are copied because they are decoded only after the callback has returned.
          if (data != nullptr) out->bytes.assign(data, data + size);
        },
        &captured);
    // Posted tasks run only here, so the reply can be checked directly afterwards.
    loop.Drain();
    EXPECT_TRUE(captured.replied) << method << " was not answered";
    Reply reply;
    if (!captured.handled) return reply;
    // Three answers have to be told apart: null data means that no handler was registered, a
    // non-null but empty answer means that the method is not implemented, and anything else is an
    // envelope holding success or error.
    if (captured.bytes.empty()) {
      reply.kind = Reply::notImplemented;
      return reply;
    }
    const auto* bytes = &captured.bytes;
    const auto envelope = standard_method_codec::decodeEnvelope(*bytes);
    EXPECT_TRUE(envelope.has_value());
    // EXPECT_TRUE does not stop the function, so this return keeps the empty optional from being
    // dereferenced.
    if (!envelope) return reply;
    reply.kind = envelope->success ? Reply::success : Reply::error;
    reply.value = envelope->result;
    reply.code = envelope->code;
    reply.message = envelope->message.value_or("");
    return reply;
  }

  void ExpectError(const Reply& reply, const std::string& code, const std::string& message) {
    EXPECT_EQ(reply.kind, Reply::error);
    EXPECT_EQ(reply.code, code);
    EXPECT_EQ(reply.message, message);
  }

  void Activate(const std::string& scope = kIntegrationScope) {
    const Reply reply = Call("activateScope", EncodableMap{{"scope", scope}});
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(reply.kind, Reply::success) << reply.code;
  }

  static EncodableValue Enabled(EncodableValue value) { return EncodableMap{{"enabled", value}}; }

  static EncodableValue PublishArguments(EncodableList expiry, EncodableList stock = {}, EncodableList followup = {}) {
    return EncodableMap{
        {"scope", kIntegrationScope},
        {"events",
         EncodableMap{{"expiry", std::move(expiry)}, {"stock", std::move(stock)}, {"followup", std::move(followup)}}}};
  }

  // Folds the outcome into one string for short comparisons, with errors as "error: " plus the
  // message. The error code is dropped, so a test that needs it must use Call with
  // PublishArguments.
  std::string Publish(EncodableList expiry, EncodableList stock = {}) {
    const Reply reply = Call("publish", PublishArguments(std::move(expiry), std::move(stock)));
    if (reply.kind == Reply::error) return "error: " + reply.message;
    const auto* text = reply.value.as<std::string>();
    return text ? *text : "not a string";
  }

  void EnableNotifications() { ASSERT_EQ(Call("setEnabled", Enabled(true)).kind, Reply::success); }

  // The member order matters. The messenger's poster holds a pointer to loop, and the integration
  // holds on to the messenger and the platform. Members are destroyed in reverse order, so the
  // integration goes first, while everything its destructor uses still exists.
  testing::TaskQueue loop;
  HostMessenger messenger{loop.Poster()};
  FakeHostPlatform platform;
  std::unique_ptr<WindowsIntegration> integration;
};

TEST_F(WindowsIntegrationTest, TakesTheLockInItsStateDirectory) {
  Start();
  EXPECT_TRUE(integration->HoldsLock());
  EXPECT_EQ(platform.lockPath, FakeHostPlatform::StatePath("state.lock"));
  // Each level of the path is created in turn, so the parents have to appear as well as the final
  // state directory.
  EXPECT_TRUE(platform.directories.contains("/home/u/.local/share/CARVELO"));
  EXPECT_TRUE(platform.directories.contains("/home/u/.local/share/CARVELO/WindowsIntegration"));
  EXPECT_TRUE(platform.directories.contains(FakeHostPlatform::kStateDir));
  EXPECT_TRUE(integration->LaunchPreferencesAvailable());
  EXPECT_FALSE(integration->StartMinimized());
}

// An absent file is a normal first start: preferences are available and the window is not
// minimized. A file that exists but can't be read or parsed makes them unavailable instead. The
// format is exact, so "\r\n" line ends are rejected, and the 129-byte row is one byte over the
// limit.
TEST_F(WindowsIntegrationTest, ReadsTheLaunchState) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    bool unreadable;
    bool available;
    bool minimized;
  } cases[] = {
      {"absent", std::nullopt, false, true, false},
      {"start minimised", "CARVELO_WINDOWS_LAUNCH_V1\n1\n", false, true, true},
      {"start normally", "CARVELO_WINDOWS_LAUNCH_V1\n0\n", false, true, false},
      {"carriage returns", "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n", false, false, false},
      {"empty", "", false, false, false},
      {"over 128 bytes", std::string(129, 'x'), false, false, false},
      {"unreadable", std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    FakeHostPlatform p;
    if (c.file) p.files[kLaunchFile] = *c.file;
    if (c.unreadable) p.unreadableFiles.insert(kLaunchFile);
    // Each subject ends with its loop pass, which frees the channel on the shared messenger for
    // the next one.
    WindowsIntegration subject(messenger, p);
    EXPECT_EQ(subject.LaunchPreferencesAvailable(), c.available) << c.name;
    EXPECT_EQ(subject.StartMinimized(), c.minimized) << c.name;
  }
}

TEST_F(WindowsIntegrationTest, WithoutStateDirectoryNothingIsLockedOrAvailable) {
  const auto expectUnavailable = [&](FakeHostPlatform& p) {
    WindowsIntegration subject(messenger, p);
    EXPECT_FALSE(subject.HoldsLock());
    EXPECT_FALSE(subject.LaunchPreferencesAvailable());
  };
  FakeHostPlatform noFolder;
  noFolder.knownFolderAvailable = false;
  expectUnavailable(noFolder);
  FakeHostPlatform refusedDirectory;
  refusedDirectory.refusedDirectories.insert("/home/u/.local/share/CARVELO/WindowsIntegration");
  expectUnavailable(refusedDirectory);
  FakeHostPlatform lockRefused;
  lockRefused.lockRefused = true;
  // The launch file is valid and would ask for a minimized start, so the unavailable result comes
  // from the refused lock and not from the content.
  lockRefused.files[kLaunchFile] = "CARVELO_WINDOWS_LAUNCH_V1\n1\n";
  expectUnavailable(lockRefused);
}

TEST_F(WindowsIntegrationTest, ScopeFreeMethodsWorkWithoutAScope) {
  Start();
  platform.windowForeground = true;
  EXPECT_EQ(Call("workspaceForeground").value, EncodableValue(true));
  platform.windowForeground = false;
  EXPECT_EQ(Call("workspaceForeground").value, EncodableValue(false));

  EXPECT_EQ(Call("clearVisible").kind, Reply::success);
  platform.withdrawalAccepted = false;
  ExpectError(Call("clearVisible"), "CLEAR_FAILED", "Windows did not accept balloon withdrawal");
  // Withdrawal is still set to be refused here, so success proves that the missing tray is noticed
  // before the platform is asked to withdraw anything.
  platform.trayPresent = false;
  EXPECT_EQ(Call("clearVisible").kind, Reply::success) << "nothing to withdraw without a tray";
}

// The scope check comes before the method name is looked up: "noSuchMethod" gives NO_SCOPE at
// first and becomes notImplemented only once a scope is active.
TEST_F(WindowsIntegrationTest, EveryOtherMethodNeedsAScope) {
  Start();
  for (const char* method : {"status", "desktopStatus", "setEnabled", "setCloseToTray", "setStartup",
                             "setStartMinimized", "publish", "noSuchMethod"}) {
    ExpectError(Call(method, Enabled(true)), "NO_SCOPE", "No active Windows workspace; preferences are unavailable");
  }
  Activate();
  EXPECT_EQ(Call("noSuchMethod").kind, Reply::notImplemented);
}

// Activation only reads. The defaults live in memory, and the file first appears when a setting is
// saved.
TEST_F(WindowsIntegrationTest, ActivatingANewScopeCreatesNoFile) {
  Start();
  Activate();
  EXPECT_EQ(integration->ActiveScope(), kIntegrationScope);
  EXPECT_FALSE(platform.files.contains(kScopeFile));
  const Reply status = Call("status");
  EXPECT_EQ(status.value,
            EncodableValue(EncodableMap{
                {"optedIn", false}, {"allowed", true}, {"osState", "shellAccepting"}, {"deliveryVerified", false}}));
}

// The file holds a header line, the opted-in flag, the close-to-tray flag and then one delivered
// identity per line.
TEST_F(WindowsIntegrationTest, ActivatingLoadsTheScopeFile) {
  platform.files[kScopeFile] = "CARVELO_WINDOWS_SCOPE_V1\n1\n1\n" + HashedIdentity(5) + "\n";
  Start();
  Activate();
  EXPECT_EQ(integration->CurrentScopeState(), (ScopeState{true, true, {HashedIdentity(5)}}));
}

TEST_F(WindowsIntegrationTest, RefusesBadScopesAndCorruptFiles) {
  const std::string unavailable = "Windows preferences are locked, corrupt, or unavailable";
  Start();
  for (const EncodableValue& arguments :
       {EncodableValue(EncodableMap{{"scope", std::string(63, 'c')}}),
        EncodableValue(EncodableMap{{"scope", std::string(64, 'C')}}),
        EncodableValue(EncodableMap{{"scope", int32_t{1}}}), EncodableValue(EncodableMap{}), EncodableValue()}) {
    // A valid scope is activated again in every round, so the empty scope checked below must
    // result from the failed call. A bad request therefore also ends the scope that was active.
    Activate();
    ExpectError(Call("activateScope", arguments), "STATE_UNAVAILABLE", unavailable);
    EXPECT_TRUE(integration->ActiveScope().empty());
  }
  // An empty file counts as corrupt, unlike an absent one. The other samples have carriage
  // returns, an uppercase identity and a missing final newline.
  for (const std::string& corrupt : {std::string(""), std::string("CARVELO_WINDOWS_SCOPE_V1\r\n1\r\n0\r\n"),
                                     "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + std::string(64, 'A') + "\n",
                                     std::string("CARVELO_WINDOWS_SCOPE_V1\n1\n0")}) {
    platform.files[kScopeFile] = corrupt;
    ExpectError(Call("activateScope", EncodableMap{{"scope", kIntegrationScope}}), "STATE_UNAVAILABLE", unavailable);
    EXPECT_TRUE(integration->ActiveScope().empty());
    EXPECT_EQ(integration->CurrentScopeState(), ScopeState{});
    EXPECT_EQ(platform.files[kScopeFile], corrupt) << "a damaged file is left as it is";
  }
  // The damaged file is removed first, so that only the read failure can cause this error.
  platform.files.erase(kScopeFile);
  platform.unreadableFiles.insert(kScopeFile);
  ExpectError(Call("activateScope", EncodableMap{{"scope", kIntegrationScope}}), "STATE_UNAVAILABLE", unavailable);
}

// The old scope is cleared before the withdrawal is attempted, and the new one is set only after
// it succeeds. A refused withdrawal therefore leaves no scope at all, never the old one, and
// alerts from one scope can't stay up under the next.
TEST_F(WindowsIntegrationTest, ActivatingFirstEndsThePreviousScopeAndWithdraws) {
  Start();
  Activate();
  EnableNotifications();
  const int withdrawals = platform.withdrawalCount;
  platform.withdrawalAccepted = false;
  ExpectError(Call("activateScope", EncodableMap{{"scope", std::string(64, 'd')}}), "CLEAR_FAILED",
              "Previous balloon withdrawal was not accepted; no new scope activated");
  EXPECT_EQ(platform.withdrawalCount, withdrawals + 1);
  EXPECT_TRUE(integration->ActiveScope().empty());
  EXPECT_EQ(integration->CurrentScopeState(), ScopeState{});
  EXPECT_TRUE(platform.files.contains(kScopeFile)) << "the previous scope's file stays";
}

// Ending a session clears the scope even when the withdrawal fails, so the error reports only the
// leftover balloon. A hidden window is brought back, as the user could otherwise be left without
// one.
TEST_F(WindowsIntegrationTest, EndSessionForgetsTheScopeAndShowsAHiddenWindow) {
  Start();
  Activate();
  platform.windowVisible = false;
  EXPECT_EQ(Call("endSession").kind, Reply::success);
  EXPECT_EQ(platform.restoreCount, 1);
  EXPECT_TRUE(integration->ActiveScope().empty());

  // The first endSession has made the window visible again, so the second one must not raise
  // restoreCount above 1.
  Activate();
  platform.withdrawalAccepted = false;
  ExpectError(Call("endSession"), "CLEAR_FAILED", "Session revoked, but Windows did not accept balloon withdrawal");
  EXPECT_TRUE(integration->ActiveScope().empty());
  EXPECT_EQ(platform.restoreCount, 1) << "a visible window is left alone";
}

TEST_F(WindowsIntegrationTest, SetEnabledWritesTheScopeFile) {
  Start();
  Activate();
  const Reply reply = Call("setEnabled", Enabled(true));
  EXPECT_EQ(platform.files.at(kScopeFile), "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n");
  EXPECT_EQ(*reply.value.find("optedIn"), EncodableValue(true));

  // Switching notifications off also withdraws the balloon. The preference is already on disk by
  // then, so a refused withdrawal does not turn the reply into an error.
  const int withdrawals = platform.withdrawalCount;
  platform.withdrawalAccepted = false;  // ignored after a successful save
  EXPECT_EQ(Call("setEnabled", Enabled(false)).kind, Reply::success);
  EXPECT_EQ(platform.withdrawalCount, withdrawals + 1);
  EXPECT_EQ(platform.files.at(kScopeFile), "CARVELO_WINDOWS_SCOPE_V1\n0\n0\n");
}

// Memory changes only after the file has been replaced. With the replacement refused, both still
// show notifications on and close-to-tray off, the values saved by EnableNotifications.
TEST_F(WindowsIntegrationTest, AFailedSaveKeepsFileAndMemory) {
  Start();
  Activate();
  EnableNotifications();
  platform.refusedReplacements.insert(kScopeFile);
  ExpectError(Call("setEnabled", Enabled(false)), "STATE_WRITE_FAILED", "Could not save Windows preference");
  ExpectError(Call("setCloseToTray", Enabled(true)), "STATE_WRITE_FAILED", "Could not save Windows preference");
  EXPECT_EQ(integration->CurrentScopeState(), (ScopeState{true, false, {}}));
  EXPECT_EQ(platform.files.at(kScopeFile), "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n");
}

// Nothing is converted to a boolean: the text "true" and the number 1 are refused just like a
// missing key, a list or null. The replace count stays 0 because the check comes before any save.
TEST_F(WindowsIntegrationTest, SettersRequireABooleanEnabled) {
  Start();
  Activate();
  for (const char* method : {"setEnabled", "setCloseToTray", "setStartup", "setStartMinimized"}) {
    for (const EncodableValue& arguments : {Enabled("true"), Enabled(int32_t{1}), EncodableValue(EncodableMap{}),
                                            EncodableValue(EncodableList{true}), EncodableValue()}) {
      ExpectError(Call(method, arguments), "INVALID_ARGUMENT", "A boolean enabled value is required");
    }
  }
  EXPECT_EQ(platform.replaceCount, 0);
}

// Closing to the tray needs an active scope, the saved flag and a tray that is present now. The
// tray is asked again on each call, so losing it changes the answer without touching the saved
// preference; hiding the window then would leave no icon to bring it back.
TEST_F(WindowsIntegrationTest, CloseToTrayIsSavedAndDecidesTheCloseButton) {
  Start();
  EXPECT_FALSE(integration->ShouldCloseToTray()) << "no scope";
  Activate();
  const Reply reply = Call("setCloseToTray", Enabled(true));
  EXPECT_EQ(platform.files.at(kScopeFile), "CARVELO_WINDOWS_SCOPE_V1\n0\n1\n");
  EXPECT_EQ(*reply.value.find("closeToTray"), EncodableValue(true));
  EXPECT_TRUE(integration->ShouldCloseToTray());
  platform.trayPresent = false;
  EXPECT_FALSE(integration->ShouldCloseToTray());
}

TEST_F(WindowsIntegrationTest, DesktopStatusReportsEveryKey) {
  platform.files[kLaunchFile] = "CARVELO_WINDOWS_LAUNCH_V1\n1\n";
  Start();
  Activate();
  // Comparing the whole map makes an added, missing or changed key fail. The two osState entries
  // carry the strings returned by the system probes.
  EXPECT_EQ(Call("desktopStatus").value, EncodableValue(EncodableMap{{"startMinimized", true},
                                                                     {"launchPreferencesAvailable", true},
                                                                     {"closeToTray", false},
                                                                     {"trayAvailable", true},
                                                                     {"startupConfigured", false},
                                                                     {"startupOsState", "notConfigured"},
                                                                     {"notificationOsState", "shellAccepting"},
                                                                     {"backgroundScheduling", false}}));
}

// The launch state has its own file, separate from the scope's, so it can be read at start before
// a scope is active. The saved flag alone is not enough, as starting minimized also needs a tray.
TEST_F(WindowsIntegrationTest, SetStartMinimizedWritesTheLaunchState) {
  Start();
  Activate();
  const Reply reply = Call("setStartMinimized", Enabled(true));
  EXPECT_EQ(platform.files.at(kLaunchFile), "CARVELO_WINDOWS_LAUNCH_V1\n1\n");
  EXPECT_EQ(*reply.value.find("startMinimized"), EncodableValue(true));
  EXPECT_TRUE(integration->ShouldStartMinimized());
  platform.trayPresent = false;
  EXPECT_FALSE(integration->ShouldStartMinimized());
}

// A file that could not be parsed at start is not overwritten, even by a valid new value. The
// setter keeps failing and the bytes stay as they were.
TEST_F(WindowsIntegrationTest, ADamagedLaunchStateKeepsRefusingTheSetter) {
  platform.files[kLaunchFile] = "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n";
  Start();
  Activate();
  ExpectError(Call("setStartMinimized", Enabled(false)), "STATE_WRITE_FAILED",
              "Could not verify or save start-minimized preference");
  EXPECT_EQ(platform.files.at(kLaunchFile), "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n");
  EXPECT_FALSE(integration->ShouldStartMinimized());
}

TEST_F(WindowsIntegrationTest, SetStartupCreatesOrRefuses) {
  Start();
  Activate();
  const Reply created = Call("setStartup", Enabled(true));
  EXPECT_EQ(*created.value.find("startupConfigured"), EncodableValue(true));
  // A new shortcut has no approval value yet, so the state is "unknown" although the entry is
  // configured.
  EXPECT_EQ(*created.value.find("startupOsState"), EncodableValue("unknown"));
  platform.files[platform.ShortcutPath()] = FakeHostPlatform::ShortcutText("/other/carvelo");
  ExpectError(Call("setStartup", Enabled(false)), "STARTUP_FAILED",
              "Could not change the current-user CARVELO startup shortcut; it may belong to "
              "another installation");
}

// Identities are given as 9 then 3 and stored in sorted order.
TEST_F(WindowsIntegrationTest, PublishPostsOnceAndWritesSortedIdentities) {
  Start();
  Activate();
  EnableNotifications();
  EXPECT_EQ(Publish({HashedIdentity(9), HashedIdentity(3)}), "posted");
  EXPECT_EQ(platform.balloonCount, 1);
  EXPECT_EQ(platform.lastBalloon, "CARVELO|New local alerts are available. Open CARVELO to review.");
  EXPECT_EQ(platform.files.at(kScopeFile),
            "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n" + HashedIdentity(3) + "\n" + HashedIdentity(9) + "\n");
  const int writes = platform.replaceCount;
  // Identity 3 was first published under expiry and now arrives under stock, yet counts as
  // delivered. The ledger is shared by the categories, so moving an event between them posts
  // nothing.
  EXPECT_EQ(Publish({HashedIdentity(9)}, {HashedIdentity(3)}), "unchanged");
  EXPECT_EQ(platform.balloonCount, 1);
  EXPECT_EQ(platform.replaceCount, writes) << "nothing is saved";
}

// Notifications are still off here. A malformed identity is reported all the same, and "disabled"
// is returned only once the arguments are valid.
TEST_F(WindowsIntegrationTest, PublishChecksArgumentsBeforeTheFlag) {
  Start();
  Activate();
  EXPECT_EQ(Publish({std::string(64, 'A')}), "error: Only hashed event identities are accepted");
  const Reply reply = Call("publish", PublishArguments({std::string(64, 'A')}));
  EXPECT_EQ(reply.code, "NOTIFICATIONS_FAILED");
  EXPECT_EQ(Publish({HashedIdentity(1)}), "disabled");
  EXPECT_EQ(platform.balloonCount, 0);
}

// Every blocker is tried while the others are lifted. A blocked publish must record nothing, or
// its events would count as delivered and never be shown once the block ends.
TEST_F(WindowsIntegrationTest, PublishIsBlockedUnlessTheShellAcceptsAndTheWindowLeads) {
  Start();
  Activate();
  EnableNotifications();
  platform.windowForeground = false;
  EXPECT_EQ(Publish({HashedIdentity(1)}), "blocked");
  platform.windowForeground = true;
  platform.shellState = ShellNotificationState::other;
  EXPECT_EQ(Publish({HashedIdentity(1)}), "blocked");
  platform.shellState = ShellNotificationState::acceptsNotifications;
  platform.trayPresent = false;
  EXPECT_EQ(Publish({HashedIdentity(1)}), "blocked");
  EXPECT_TRUE(integration->CurrentScopeState().delivered.empty()) << "nothing is recorded";
  EXPECT_EQ(platform.balloonCount, 0);
}

// No current events means that a balloon still showing is out of date, so it is withdrawn although
// the ledger does not change.
TEST_F(WindowsIntegrationTest, AnEmptyPublishWithdrawsTheBalloon) {
  Start();
  Activate();
  EnableNotifications();
  const int withdrawals = platform.withdrawalCount;
  EXPECT_EQ(Publish({}), "unchanged");
  EXPECT_EQ(platform.withdrawalCount, withdrawals + 1);
}

// The ledger is saved before the balloon is shown. If the shell then refuses it, identity 1 is
// already recorded, and the second publish returns "unchanged" instead of trying again: an alert
// may be lost but is not repeated.
TEST_F(WindowsIntegrationTest, ARefusedBalloonStillRecordsItsIdentities) {
  Start();
  Activate();
  EnableNotifications();
  platform.balloonAccepted = false;
  EXPECT_EQ(Publish({HashedIdentity(1)}), "blocked");
  EXPECT_TRUE(integration->CurrentScopeState().delivered.contains(HashedIdentity(1)));
  platform.balloonAccepted = true;
  EXPECT_EQ(Publish({HashedIdentity(1)}), "unchanged");
}

// The save comes first, so when it fails no balloon appears and memory keeps the old ledger.
// Posting anyway would show the same alert again after a restart.
TEST_F(WindowsIntegrationTest, AnUnsavedLedgerPostsNothing) {
  Start();
  Activate();
  EnableNotifications();
  platform.refusedReplacements.insert(kScopeFile);
  EXPECT_EQ(Publish({HashedIdentity(1)}), "error: Could not persist notification deduplication");
  EXPECT_TRUE(integration->CurrentScopeState().delivered.empty());
  EXPECT_EQ(platform.balloonCount, 0);
}

// The ledger holds at most 4096 identities. With 4090 stored, 10 new ones would make 4100, so
// posting works only because stored identities that are not in the current publish are dropped.
TEST_F(WindowsIntegrationTest, IdentitiesNoLongerCurrentArePrunedWhenPosting) {
  std::string file = "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n";
  for (int i = 0; i < 4090; ++i) file += HashedIdentity(i) + "\n";
  platform.files[kScopeFile] = file;
  Start();
  Activate();
  // Already delivered ones alone change nothing and keep the file.
  EXPECT_EQ(Publish({HashedIdentity(5)}), "unchanged");
  EXPECT_EQ(platform.files.at(kScopeFile), file);

  EncodableList fresh;
  for (int i = 5000; i < 5010; ++i) fresh.emplace_back(HashedIdentity(i));
  fresh.emplace_back(HashedIdentity(7));  // still current: stays recorded
  EXPECT_EQ(Publish(fresh), "posted");
  // Ten new identities plus 7, which was stored and is still current, make 11. Identity 5 was
  // current in the earlier publish but not in this one, so it is gone.
  EXPECT_EQ(integration->CurrentScopeState().delivered.size(), 11u);
  EXPECT_TRUE(integration->CurrentScopeState().delivered.contains(HashedIdentity(7)));
  EXPECT_FALSE(integration->CurrentScopeState().delivered.contains(HashedIdentity(5)));
}

// The limit counts the categories together: 4096 under expiry and one under stock make 4097, and
// the whole publish is refused instead of being cut short. Exactly 4096 still fits.
TEST_F(WindowsIntegrationTest, MoreThan4096CurrentIdentitiesFillTheLedger) {
  Start();
  Activate();
  EnableNotifications();
  EncodableList expiry;
  for (int i = 0; i < 4096; ++i) expiry.emplace_back(HashedIdentity(i));
  EXPECT_EQ(Publish(expiry, {HashedIdentity(99999)}),
            "error: Notification deduplication ledger is full; no events were posted");
  EXPECT_TRUE(integration->CurrentScopeState().delivered.empty());
  EXPECT_EQ(Publish(expiry), "posted");
}

// Tests the opposite direction, from host to application. The handler is registered on the
// embedder side and gets the list through its user pointer, and the message arrives only when the
// queue is drained.
TEST_F(WindowsIntegrationTest, NotifiesTheApplicationOfForegroundChanges) {
  Start();
  std::vector<std::vector<uint8_t>> received;
  const auto& c = messenger.Embedder();
  c.set_handler(
      c.context, kLocalNotificationsChannel,
      [](const uint8_t* data, size_t size, CarveloResponseHandle*, void* user) {
        static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(data, data + size);
      },
      &received);
  integration->NotifyForegroundChanged();
  loop.Drain();
  ASSERT_EQ(received.size(), 1u);
  const auto call = standard_method_codec::decodeMethodCall(received[0]);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "workspaceForegroundChanged");
  EXPECT_TRUE(call->arguments.isNull());
}

// The messenger outlives the integration, so Call still works and gets null data, which it reports
// as noHandler. The lock count must return to 0, or a later instance could not take the lock.
TEST_F(WindowsIntegrationTest, DestructionRemovesTheHandlerWithdrawsAndUnlocks) {
  Start();
  const int withdrawals = platform.withdrawalCount;
  integration.reset();
  EXPECT_EQ(platform.withdrawalCount, withdrawals + 1);
  EXPECT_EQ(platform.lockHolders, 0);
  EXPECT_EQ(Call("workspaceForeground").kind, Reply::noHandler);
}

TEST_F(WindowsIntegrationTest, ASecondInstanceRunsWithoutPreferences) {
  Start();
  // The second instance gets its own messenger but shares the platform, so the two compete only
  // for the lock and not for the channel handler.
  HostMessenger otherMessenger(loop.Poster());
  WindowsIntegration second(otherMessenger, platform);
  EXPECT_FALSE(second.HoldsLock());
  EXPECT_FALSE(second.LaunchPreferencesAvailable());
  Activate();  // the first one keeps working
  EXPECT_EQ(integration->ActiveScope(), kIntegrationScope);
}

}  // namespace windows_integration_test
}  // namespace carvelo::host
