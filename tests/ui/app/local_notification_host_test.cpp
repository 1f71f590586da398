/*
 * Checks that the notification host publishes the loaded dashboard through the notification
 * channel, stays silent on leaving the foreground and publishes again on return. The fixture
 * installs a fake channel in the scope before a host is made from that scope; the fake answers
 * each call and records it for the tests to read. Without an Android side the host only holds its
 * child.
 */
#include "ui/app/local_notification_host.h"

#include "app/app_scope.h"
#include "app/fake_notification_channel.h"
#include "app/local_notifications.h"
#include "ui/design_system/design_test_support.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace local_notification_host_test {

using testing::FakeNotificationChannel;

// Lets the dashboard's load finish and its result reach the watchers.
void settle(AppScope& scope) {
  // The first pass lets queued work start; the wait then blocks this thread, so results can reach
  // watchers here only in the passes after it.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  scope.dashboardProvider().future().waitForFinished();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class LocalNotificationHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // A method other than these two gets a null reply.
    channel->respond = [](const QString& method, const Json&) -> Json {
      if (method == "status") return testing::statusReply(true, true);
      if (method == "publish") return Json("posted");
      return nullptr;
    };
    LocalNotifications::install(scope, std::make_shared<AndroidNotifications>(channel), queue);
  }

  // Members are destroyed in reverse order, so the scope goes first, while the queue and the
  // channel it was given still exist.
  std::shared_ptr<FakeNotificationChannel> channel = std::make_shared<FakeNotificationChannel>();
  NotificationTaskQueue queue;
  AppScope scope;
};

TEST_F(LocalNotificationHostTest, PublishesTheLoadedDashboardWhileInTheForeground) {
  auto* child = new QLabel("page");
  auto host = std::make_unique<LocalNotificationHost>(scope, child);
  EXPECT_EQ(host->child(), child);
  ASSERT_TRUE(host->source());
  settle(scope);
  EXPECT_EQ(channel->methods().first(), "activateScope");
  EXPECT_EQ(channel->methods().last(), "publish");
  EXPECT_EQ(channel->calls.front().arguments["scope"], toStd(notificationWorkspaceScope(R"(["demo","","","demo"])")));

  // Emptied so that the next checks see only what the change of state sends, which is nothing.
  channel->calls.clear();
  host->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(host->source()->notifications().foreground());
  EXPECT_TRUE(channel->calls.empty());

  // Back in front: the dashboard is loaded afresh and published again.
  host->applicationStateChanged(Qt::ApplicationActive);
  settle(scope);
  EXPECT_TRUE(scope.dashboardProvider().current().hasData());
  EXPECT_EQ(channel->methods().last(), "publish");

  channel->calls.clear();
  // The host is held by pointer so that it can be destroyed here, with its last calls still
  // readable: first the clearing, then the end of the session.
  host.reset();
  EXPECT_EQ(channel->methods(), QStringList({"clearVisible", "endSession"}));
}

TEST(LocalNotificationHostWithoutHost, ShowsTheChildOnly) {
  testing::ensureApplication();
  AppScope scope;
  LocalNotifications::install(scope, nullptr, notificationTaskQueue());
  auto* child = new QLabel("page");
  LocalNotificationHost host(scope, child);
  EXPECT_EQ(host.source(), nullptr);
  EXPECT_EQ(child->parentWidget(), &host);
}

}  // namespace local_notification_host_test
}  // namespace carvelo
