/*
 * Tests the model behind the desktop preferences and the view data computed from it, without
 * widgets. Requests go through a task queue to a fake channel; the decoded reply becomes the
 * status, and windowsDesktopSettingsView() turns status, busy flag and error into switches and
 * texts. Just one request runs at a time, so tests wait for one to finish before they start the
 * next, except where the overlap itself is being tested.
 */
#include "features/settings/desktop_preferences.h"

#include "app/fake_notification_channel.h"
#include "features/settings/desktop_preferences_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace desktop_preferences_test {

using testing::desktopReply;
using testing::FakeNotificationChannel;

class WindowsDesktopPreferencesTest : public ::testing::Test {
 protected:
  WindowsDesktopPreferencesTest() {
    // The responder reads the reply member at the time of each call, so a test changes the host's
    // answer just by assigning to it.
    channel->respond = [this](const QString&, const Json&) { return reply; };
  }

  std::shared_ptr<FakeNotificationChannel> channel = std::make_shared<FakeNotificationChannel>();
  NotificationTaskQueue queue;
  // Built from the queue and the channel, so it must stay declared after both.
  WindowsDesktopPreferences preferences{queue, std::make_shared<AndroidNotifications>(channel)};
  // As the cases below show, the second argument says whether launch preferences are available,
  // the third is close-to-tray, the fourth whether the tray is available and the fifth whether the
  // startup shortcut is configured.
  Json reply = desktopReply(false, true, true, true, false, "notConfigured");
};

TEST_F(WindowsDesktopPreferencesTest, RefreshStoresTheDecodedStatus) {
  preferences.refresh().waitForFinished();
  EXPECT_EQ(channel->methods(), QStringList({"desktopStatus"}));
  ASSERT_TRUE(preferences.status());
  EXPECT_TRUE(preferences.status()->closeToTray);
  EXPECT_FALSE(preferences.busy());
}

TEST_F(WindowsDesktopPreferencesTest, ChangesSendEnabled) {
  // Waiting after each change matters: a request made while another is running is dropped, and its
  // method would be absent from the list below.
  preferences.setCloseToTray(false).waitForFinished();
  preferences.setStartup(true).waitForFinished();
  preferences.setStartMinimized(true).waitForFinished();
  EXPECT_EQ(channel->methods(), QStringList({"setCloseToTray", "setStartup", "setStartMinimized"}));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(channel->calls[0].arguments, (Json{{"enabled", false}}));
  EXPECT_EQ(channel->calls[1].arguments, (Json{{"enabled", true}}));
}

// The second request is discarded, not queued: even after the held call has been answered,
// "setStartup" has not reached the channel.
TEST_F(WindowsDesktopPreferencesTest, ARequestWhileOneRunsIsDropped) {
  channel->holding = true;
  preferences.refresh();
  EXPECT_TRUE(preferences.busy());
  EXPECT_FALSE(windowsDesktopSettingsView(preferences).recheckEnabled);
  preferences.setStartup(true);
  channel->answerAll();
  EXPECT_EQ(channel->methods(), QStringList({"desktopStatus"}));
  EXPECT_FALSE(preferences.busy());
}

TEST_F(WindowsDesktopPreferencesTest, AFailureKeepsTheLastStatusAndWarns) {
  preferences.refresh().waitForFinished();
  // This is a copy, so the comparison after the failed change is with the old status and not with
  // the model's own object.
  const WindowsDesktopStatus known = *preferences.status();
  // The host now refuses whatever is asked. The requested startup change must therefore not show:
  // the switch stays unchecked, as in the last good status, while close-to-tray stays checked.
  channel->respond = [](const QString&, const Json&) -> Json { throw testing::HostErrorReply("STARTUP_FAILED"); };
  preferences.setStartup(true).waitForFinished();
  EXPECT_EQ(preferences.status(), known);
  EXPECT_EQ(preferences.errorText(), WindowsDesktopPreferences::kFailureText);
  const WindowsDesktopSettingsView view = windowsDesktopSettingsView(preferences);
  EXPECT_FALSE(view.loginStartup.checked);
  EXPECT_TRUE(view.closeToTray.checked);
  EXPECT_EQ(view.errorText, WindowsDesktopPreferences::kFailureText);

  // An unreadable reply counts as a failure too; a good one clears it.
  channel->respond = [](const QString&, const Json&) { return Json{{"startMinimized", true}}; };
  // The reply now holds "startMinimized" alone. With the other fields absent it can't be decoded,
  // so this refresh ends with the same failure text as a host error.
  preferences.refresh().waitForFinished();
  EXPECT_EQ(preferences.errorText(), WindowsDesktopPreferences::kFailureText);
  channel->respond = [this](const QString&, const Json&) { return reply; };
  preferences.refresh().waitForFinished();
  EXPECT_FALSE(preferences.errorText());
}

// Covers both sides of disposal: the answer to a call already under way is ignored, and a later
// refresh sends nothing, which leaves the count at one.
TEST_F(WindowsDesktopPreferencesTest, AReplyAfterDisposalChangesNothing) {
  channel->holding = true;
  preferences.refresh();
  preferences.dispose();
  channel->answerAll();
  EXPECT_FALSE(preferences.status());
  preferences.refresh();
  EXPECT_EQ(channel->calls.size(), 1u);
}

TEST_F(WindowsDesktopPreferencesTest, WithoutStatusEverySwitchIsOffAndDisabled) {
  // No refresh has run, so there is no status yet. Recheck stays enabled, since nothing is running
  // and a status can still be requested.
  const WindowsDesktopSettingsView view = windowsDesktopSettingsView(preferences);
  for (const DesktopPreferenceSwitch& item : {view.startMinimized, view.closeToTray, view.loginStartup}) {
    EXPECT_FALSE(item.checked);
    EXPECT_FALSE(item.enabled);
  }
  EXPECT_EQ(view.loginStartup.subtitle, QStringLiteral("Checking current-user startup shortcut\u2026"));
  EXPECT_TRUE(view.startMinimized.subtitle.startsWith("Off by default."));
  EXPECT_TRUE(view.closeToTray.subtitle.startsWith("Optional for this workspace."));
  EXPECT_TRUE(view.recheckEnabled);
}

TEST_F(WindowsDesktopPreferencesTest, SwitchRulesFollowTheStatus) {
  // One host reply with the expected switch states. The texts are only the beginnings of the
  // subtitles.
  struct Case {
    const char* name;
    Json reply;
    bool startMinimizedEnabled;
    bool startupChecked;
    const char* startMinimizedText;
    const char* closeToTrayText;
    const char* startupText;
  };
  // The startup switch follows the configured flag, not the state text. "disabled" occurs twice:
  // with a configured shortcut the switch is on and the text says startup is disabled; without one
  // it is off and the text offers to create a shortcut.
  const Case cases[] = {
      {"launch preferences unavailable", desktopReply(true, false, false, true, false, "notConfigured"), false, false,
       "Launch preference unavailable.", "Optional for this workspace.", "Off. Creates a shortcut"},
      {"another installation's shortcut", desktopReply(false, true, false, true, false, "otherInstallation"), true,
       false, "Off by default.", "Optional for this workspace.",
       "A CARVELO startup shortcut exists for another target"},
      {"startup folder unavailable", desktopReply(false, true, false, false, false, "unavailable"), true, false,
       "Off by default.", "Tray unavailable.", "Desktop startup-folder access"},
      {"configured but disabled", desktopReply(false, true, false, true, true, "disabled"), true, true,
       "Off by default.", "Optional for this workspace.", "Shortcut exists, but the desktop reports startup disabled."},
      {"configured", desktopReply(false, true, false, true, true, "unknown"), true, true, "Off by default.",
       "Optional for this workspace.", "Startup shortcut exists."},
      {"disabled but not configured", desktopReply(false, true, false, true, false, "disabled"), true, false,
       "Off by default.", "Optional for this workspace.", "Off. Creates a shortcut"},
  };
  // The same model is refreshed for each case, so every reply must fully replace the status left
  // by the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    preferences.refresh().waitForFinished();
    const WindowsDesktopSettingsView view = windowsDesktopSettingsView(preferences);
    EXPECT_EQ(view.startMinimized.enabled, c.startMinimizedEnabled);
    // Close-to-tray can be switched even in the case where the tray is unavailable; only its
    // subtitle changes there.
    EXPECT_TRUE(view.closeToTray.enabled);
    EXPECT_TRUE(view.loginStartup.enabled);
    EXPECT_EQ(view.loginStartup.checked, c.startupChecked);
    EXPECT_TRUE(view.startMinimized.subtitle.startsWith(c.startMinimizedText))
        << view.startMinimized.subtitle.toStdString();
    EXPECT_TRUE(view.closeToTray.subtitle.startsWith(c.closeToTrayText));
    EXPECT_TRUE(view.loginStartup.subtitle.startsWith(c.startupText)) << view.loginStartup.subtitle.toStdString();
  }
}

}  // namespace desktop_preferences_test
}  // namespace carvelo
