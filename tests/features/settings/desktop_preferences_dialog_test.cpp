/*
 * Tests the Windows desktop preferences dialog against a fake channel that stands in for the host
 * and records the calls it gets. The fixture installs the local notifications into a scope, and
 * the dialog is created from that scope alone. Tests then find its widgets by object name and
 * compare them, and the recorded calls, with the prepared replies.
 */
#include "features/settings/desktop_preferences_dialog.h"

#include "app/app_scope.h"
#include "app/fake_notification_channel.h"
#include "app/local_notifications.h"
#include "ui/design_system/design_test_support.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace desktop_preferences_dialog_test {

using testing::FakeNotificationChannel;

class DesktopPreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // "setEnabled" has to be matched before the "set" prefix, which it also carries, or it would
    // get a desktop reply instead of a notification status. Methods that match neither branch,
    // such as "activateScope", get a null reply.
    channel->respond = [](const QString& method, const Json&) -> Json {
      if (method == "status" || method == "setEnabled") return testing::statusReply(false, true);
      if (method == "desktopStatus" || method.startsWith("set")) {
        return testing::desktopReply(false, false, true, true, false, "notConfigured");
      }
      return nullptr;
    };
    LocalNotifications::install(scope, std::make_shared<AndroidNotifications>(channel), queue);
  }

  template <typename T>
  T* find(QWidget* root, const char* key) {
    // findChild() searches all levels below the root and returns null when no child has both the
    // name and the type.
    return root->findChild<T*>(QString::fromLatin1(key));
  }

  std::shared_ptr<FakeNotificationChannel> channel = std::make_shared<FakeNotificationChannel>();
  // Declared before the scope, so the queue is destroyed after it.
  NotificationTaskQueue queue;
  AppScope scope;
};

TEST_F(DesktopPreferencesDialogTest, ShowsTheSwitchesOfTheHostStatus) {
  std::unique_ptr<QDialog> dialog(createWindowsDesktopSettingsDialog(scope, nullptr));
  EXPECT_EQ(dialog->windowTitle(), "Desktop device preferences");
  // The workspace session is opened before anything else is asked of the host.
  EXPECT_EQ(channel->methods().first(), "activateScope");
  EXPECT_TRUE(channel->methods().contains("desktopStatus"));

  auto* startMinimized = find<QCheckBox>(dialog.get(), "windows-start-minimized-toggle");
  auto* closeToTray = find<QCheckBox>(dialog.get(), "windows-close-to-tray-toggle");
  auto* startup = find<QCheckBox>(dialog.get(), "windows-login-startup-toggle");
  ASSERT_TRUE(startMinimized && closeToTray && startup);
  EXPECT_FALSE(startMinimized->isEnabled());  // launch preferences unavailable
  EXPECT_TRUE(closeToTray->isChecked());
  EXPECT_TRUE(startup->isEnabled());
  EXPECT_TRUE(find<QCheckBox>(dialog.get(), "local-notification-toggle"));
  EXPECT_EQ(find<QPushButton>(dialog.get(), "windows-preferences-done")->text(), "Done");
}

TEST_F(DesktopPreferencesDialogTest, ClickingWhileACallRunsDoesNothing) {
  std::unique_ptr<QDialog> dialog(createWindowsDesktopSettingsDialog(scope, nullptr));
  auto* closeToTray = find<QCheckBox>(dialog.get(), "windows-close-to-tray-toggle");
  // Holding leaves calls unanswered until answerAll(). Clearing the record drops the calls made
  // while the dialog opened, so only those caused by the clicks are compared below.
  channel->holding = true;
  channel->calls.clear();
  // A QCheckBox toggles itself on a click, so finding it still checked shows that the dialog put
  // the host's last known state back.
  closeToTray->click();
  EXPECT_FALSE(closeToTray->isEnabled());
  EXPECT_TRUE(closeToTray->isChecked());  // the host has not answered yet
  // This second click must leave no trace: the record holds "setCloseToTray" and no
  // "desktopStatus".
  find<QPushButton>(dialog.get(), "windows-preferences-recheck")->click();
  channel->answerAll();
  EXPECT_EQ(channel->methods(), QStringList({"setCloseToTray"}));
  EXPECT_TRUE(closeToTray->isEnabled());
}

TEST_F(DesktopPreferencesDialogTest, ClosingTheDialogEndsTheWorkspaceSession) {
  delete createWindowsDesktopSettingsDialog(scope, nullptr);
  // Runs pending deleteLater() requests, which would otherwise wait for an event loop that this
  // test never enters.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(channel->methods().last(), "endSession");
}

}  // namespace desktop_preferences_dialog_test
}  // namespace carvelo
