/*
 * Checks the settings tile for local notifications against a fake channel. The fixture's flags
 * shape the channel's replies, ForegroundNotifications turns those replies into a status, and the
 * tile and its view function show it. The status is asked for on entering the foreground, so a
 * test sets the flags first and changes the foreground state afterwards.
 */
#include "features/shared/local_notification_settings_tile.h"

#include "app/fake_notification_channel.h"
#include "app/foreground_notifications.h"
#include "ui/design_system/design_test_support.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace local_notification_settings_tile_test {

using testing::FakeNotificationChannel;

class LocalNotificationTileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // The flags are read when a call arrives, not when the closure is made, so a test can change
    // them midway. With failing set, both the status query and the change are answered by an
    // error.
    channel->respond = [this](const QString& method, const Json&) -> Json {
      if (method == "status" || method == "setEnabled") {
        if (failing) throw testing::HostErrorReply("NO_SCOPE");
        return testing::statusReply(optedIn, allowed);
      }
      return nullptr;
    };
  }

  // The scope below is built from this channel and the queue. Members are initialised in order of
  // declaration, so both have to stay above it.
  std::shared_ptr<FakeNotificationChannel> channel = std::make_shared<FakeNotificationChannel>();
  NotificationTaskQueue queue;
  std::shared_ptr<ForegroundNotificationsScope> source =
      std::make_shared<ForegroundNotificationsScope>(queue, std::make_shared<AndroidNotifications>(channel), "key");
  bool optedIn = true;
  bool allowed = true;
  bool failing = false;
};

TEST_F(LocalNotificationTileTest, SubtitleFollowsTheStatus) {
  ForegroundNotifications& notifications = source->notifications();
  // Before the first status arrives the tile shows that it is checking and keeps its switch
  // disabled.
  EXPECT_EQ(localNotificationTileView(notifications).subtitle,
            QStringLiteral("Checking local notification status\u2026"));
  EXPECT_FALSE(localNotificationTileView(notifications).enabled);

  struct Case {
    bool optedIn;
    bool allowed;
    const char* subtitle;
    bool recheck;
  };
  // Recheck is offered only in the middle case, opted in but suppressed by the desktop. Its
  // subtitle is just the opening words, hence the startsWith below.
  const Case cases[] = {
      {true, true, "Enabled for this workspace while foreground.", false},
      {true, false, "The desktop is suppressing notifications", true},
      {false, true, "Off. In-app alerts remain available.", false},
  };
  for (const Case& c : cases) {
    optedIn = c.optedIn;
    allowed = c.allowed;
    // Leaving the foreground and entering it again brings in the flags of this case; otherwise the
    // view would still rest on the previous one.
    notifications.setForeground(false);
    notifications.setForeground(true);
    const LocalNotificationTileView view = localNotificationTileView(notifications);
    EXPECT_TRUE(view.subtitle.startsWith(c.subtitle)) << view.subtitle.toStdString();
    EXPECT_EQ(view.checked, c.optedIn);
    EXPECT_EQ(view.showRecheck, c.recheck);
    EXPECT_TRUE(view.enabled);
  }
}

TEST_F(LocalNotificationTileTest, TheSwitchSendsTheChangeAndShowsFailures) {
  source->notifications().setForeground(true);
  LocalNotificationSettingsTile tile(source);
  ASSERT_TRUE(tile.toggle());
  EXPECT_EQ(tile.toggle()->objectName(), "local-notification-toggle");
  EXPECT_EQ(tile.toggle()->text(), "Local device notifications");
  EXPECT_TRUE(tile.toggle()->isChecked());

  // Set only after the tile has shown a good status. The click itself unticks the box, so the tile
  // has to tick it again once the change fails.
  failing = true;
  tile.toggle()->click();
  EXPECT_TRUE(channel->methods().contains("setEnabled"));
  EXPECT_EQ(tile.subtitle()->text(), ForegroundNotifications::kChangeFailedText);
  EXPECT_TRUE(tile.toggle()->isChecked());  // the host still says opted in
  EXPECT_FALSE(tile.recheck()->isHidden());
}

TEST_F(LocalNotificationTileTest, AClickInTheBackgroundDoesNothing) {
  LocalNotificationSettingsTile tile(source);
  // Enabled by force, since a disabled check box ignores click() and the tile's own handling would
  // not be reached. The tick made by the click must be undone as well.
  tile.toggle()->setEnabled(true);
  tile.toggle()->click();
  EXPECT_FALSE(channel->methods().contains("setEnabled"));
  EXPECT_FALSE(tile.toggle()->isChecked());
}

// A null source is allowed: the tile then creates no child widgets, and toggle() returns null,
// which callers have to expect.
TEST(LocalNotificationTile, IsAnEmptyBoxWithoutASource) {
  testing::ensureApplication();
  LocalNotificationSettingsTile tile(nullptr);
  EXPECT_EQ(tile.toggle(), nullptr);
  EXPECT_TRUE(tile.findChildren<QWidget*>().isEmpty());
}

}  // namespace local_notification_settings_tile_test
}  // namespace carvelo
