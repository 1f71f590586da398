#include "app/foreground_notifications.h"

#include "app/fake_notification_channel.h"
#include "data/demo_repository.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite_business_repository.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace foreground_notifications_test {

using testing::FakeNotificationChannel;
using testing::statusReply;

SnapshotPtr emptySnapshot() {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 8, 10);
  return DashboardSnapshot::create(std::move(data));
}

class ForegroundNotificationsTest : public ::testing::Test {
 protected:
  ForegroundNotificationsTest() {
    channel->respond = [this](const QString& method, const Json&) -> Json {
      if (method == "status" || method == "setEnabled") return statusReply(optedIn, allowed);
      if (method == "publish") return Json(publishReply);
      return nullptr;
    };
  }

  std::shared_ptr<FakeNotificationChannel> channel = std::make_shared<FakeNotificationChannel>();
  std::shared_ptr<AndroidNotifications> client = std::make_shared<AndroidNotifications>(channel);
  NotificationTaskQueue queue;
  ForegroundNotifications source{queue, client, QStringLiteral("key")};
  bool optedIn = true;
  bool allowed = true;
  std::string publishReply = "posted";
};

TEST_F(ForegroundNotificationsTest, ComingToTheForegroundPublishesTheSnapshot) {
  source.setForeground(true);
  source.updateSnapshot(emptySnapshot());
  // Without a snapshot yet, the refresh withdraws.
  EXPECT_EQ(channel->methods(), QStringList({"status", "clearVisible", "status", "publish"}));
  EXPECT_EQ(source.lastStatus(), (AndroidNotificationStatus{true, true}));
  EXPECT_FALSE(source.errorText());
}

TEST_F(ForegroundNotificationsTest, WorkOfAnOlderGenerationIsDropped) {
  channel->holding = true;
  source.setForeground(true);
  source.updateSnapshot(emptySnapshot());
  channel->answerAll();  // the refresh's status arrives after the new snapshot
  channel->answerAll();
  channel->answerAll();
  EXPECT_EQ(channel->methods(), QStringList({"status", "status", "publish"}));
}

TEST_F(ForegroundNotificationsTest, NothingIsSentInTheBackground) {
  source.updateSnapshot(emptySnapshot());
  source.refresh();
  EXPECT_TRUE(channel->calls.empty());
}

TEST_F(ForegroundNotificationsTest, WithoutOptInTheBalloonIsWithdrawn) {
  optedIn = false;
  source.setForeground(true);
  source.updateSnapshot(emptySnapshot());
  EXPECT_EQ(channel->methods(), QStringList({"status", "clearVisible", "status", "clearVisible"}));
}

TEST_F(ForegroundNotificationsTest, AReloadWithdrawsThenPublishesTheReloadedSnapshot) {
  source.setForeground(true);
  source.updateSnapshot(emptySnapshot());
  channel->calls.clear();
  source.updateSnapshot(nullptr);
  source.updateSnapshot(emptySnapshot());
  EXPECT_EQ(channel->methods(), QStringList({"clearVisible", "status", "publish"}));
}

TEST_F(ForegroundNotificationsTest, TwoQuickSnapshotsPublishOnlyTheSecond) {
  source.setForeground(true);
  channel->holding = true;
  const SnapshotPtr first = emptySnapshot();
  const SnapshotPtr second = emptySnapshot();
  source.updateSnapshot(first);
  source.updateSnapshot(second);
  channel->answerAll();  // the refresh's status; its work went stale meanwhile
  channel->answerAll();
  channel->answerAll();
  EXPECT_EQ(channel->methods().count("publish"), 1);
  EXPECT_EQ(source.snapshot(), second);
}

TEST_F(ForegroundNotificationsTest, ABlockedPublishAsksForTheStatusAgain) {
  publishReply = "blocked";
  source.setForeground(true);
  source.updateSnapshot(emptySnapshot());
  EXPECT_EQ(channel->methods(), QStringList({"status", "clearVisible", "status", "publish", "status"}));
}

TEST_F(ForegroundNotificationsTest, AFailedStepSetsTheUnavailableText) {
  channel->respond = [](const QString&, const Json&) -> Json { throw testing::HostErrorReply("NO_SCOPE"); };
  int notified = 0;
  QObject::connect(&source, &ForegroundNotifications::changed, [&notified] { ++notified; });
  source.setForeground(true);
  EXPECT_EQ(source.errorText(), ForegroundNotifications::kUnavailableText);
  EXPECT_GT(notified, 0);
}

TEST_F(ForegroundNotificationsTest, SetEnabledStoresTheAnswerAndRefreshes) {
  source.setForeground(true);
  channel->calls.clear();
  optedIn = false;
  source.setEnabled(false).waitForFinished();
  EXPECT_EQ(channel->methods(), QStringList({"setEnabled", "status", "clearVisible"}));
  EXPECT_EQ(channel->calls[0].arguments, (Json{{"enabled", false}}));
  EXPECT_FALSE(source.busy());
  EXPECT_EQ(source.lastStatus(), (AndroidNotificationStatus{false, true}));
}

TEST_F(ForegroundNotificationsTest, SetEnabledIsIgnoredWhileBusyOrInTheBackground) {
  source.setEnabled(true);
  EXPECT_TRUE(channel->calls.empty());

  source.setForeground(true);
  channel->calls.clear();
  channel->holding = true;
  source.setEnabled(true);
  EXPECT_TRUE(source.busy());
  source.setEnabled(false);
  channel->answerAll();
  channel->answerAll();
  channel->answerAll();
  EXPECT_EQ(channel->methods().count("setEnabled"), 1);
  EXPECT_FALSE(source.busy());
}

TEST_F(ForegroundNotificationsTest, AFailedChangeSkipsTheRefresh) {
  source.setForeground(true);
  channel->calls.clear();
  channel->respond = [](const QString&, const Json&) -> Json { throw testing::HostErrorReply("STATE_WRITE_FAILED"); };
  source.setEnabled(true).waitForFinished();
  EXPECT_EQ(source.errorText(), ForegroundNotifications::kChangeFailedText);
  EXPECT_EQ(channel->methods(), QStringList({"setEnabled"}));
  EXPECT_FALSE(source.busy());
}

TEST_F(ForegroundNotificationsTest, DisposeWithdrawsAndDropsQueuedWork) {
  source.setForeground(true);
  channel->calls.clear();
  channel->holding = true;
  source.updateSnapshot(emptySnapshot());
  source.dispose();
  channel->answerAll();
  channel->answerAll();
  // The status already sent is answered; the publish after it is dropped.
  EXPECT_EQ(channel->methods(), QStringList({"status", "clearVisible"}));
  EXPECT_FALSE(source.alive());
}

TEST(ForegroundNotificationsScope, ActivatesFirstAndEndsAfterTheWithdrawal) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  channel->respond = [](const QString& method, const Json&) -> Json {
    return method == "status" ? statusReply(false, true) : Json();
  };
  auto client = std::make_shared<AndroidNotifications>(channel);
  NotificationTaskQueue queue;
  {
    ForegroundNotificationsScope scope(queue, client, "key");
    scope.notifications().setForeground(true);
  }
  EXPECT_EQ(channel->methods(), QStringList({"activateScope", "status", "clearVisible", "clearVisible", "endSession"}));
  EXPECT_EQ(channel->calls[0].arguments, (Json{{"scope", toStd(notificationWorkspaceScope("key"))}}));
}

TEST(ForegroundNotificationsScope, ANewWorkspaceActivatesAfterTheOldOneEnded) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  channel->holding = true;
  auto client = std::make_shared<AndroidNotifications>(channel);
  NotificationTaskQueue queue;
  auto old = std::make_unique<ForegroundNotificationsScope>(queue, client, "old");
  old.reset();
  ForegroundNotificationsScope next(queue, client, "new");
  for (int i = 0; i < 3; ++i) channel->answerNext();
  EXPECT_EQ(channel->methods(), QStringList({"activateScope", "clearVisible", "endSession", "activateScope"}));
  EXPECT_EQ(channel->calls[3].arguments["scope"], toStd(notificationWorkspaceScope("new")));
}

TEST(NotificationWorkspaceKey, NamesTheWorkspaceDatabaseOrDemo) {
  EXPECT_EQ(notificationWorkspaceKey("demo", nullptr), R"(["demo","","","demo"])");
  FakeDemoRepository demo;
  EXPECT_EQ(notificationWorkspaceKey("demo", &demo), R"(["demo","","","demo"])");
  SqliteBusinessRepository sqlite("/data/operational.sqlite", LocalWorkspace{"shop-1", "actor-1"});
  EXPECT_EQ(notificationWorkspaceKey("local", &sqlite), R"(["local","shop-1","actor-1","/data/operational.sqlite"])");
}

}  // namespace foreground_notifications_test
}  // namespace carvelo
