/*
 * Checks the Linux side of the host platform on real files and widgets: folders, window state,
 * state files and the autostart entry. Each test gets an XDG sandbox, so the paths the platform
 * resolves lie inside it. Some tests call the platform or the startup helpers directly; others put
 * a WindowsIntegration on top and send it method calls through a messenger, whose deliveries wait
 * in a task queue until drained. The file tests then compare exact bytes on disk.
 */
#include "linux/linux_host_platform.h"

#include "channel/channel_names.h"
#include "host/linux/qt_test_support.h"
#include "host/portable/task_queue.h"
#include "portable/host_messenger.h"
#include "portable/system_probes.h"
#include "portable/windows_integration.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <unistd.h>

namespace carvelo::host {
namespace linux_host_platform_test {

const std::string kProgram = "/opt/carvelo/carvelo";

std::string ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // The marker keeps a file that cannot be opened apart from an empty one, and lets a test assert
  // that a file is absent.
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  QFile file(QString::fromStdString(path));
  // Opening this way empties an existing file but does not create folders, so the parent folder
  // must already exist.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class LinuxHostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }

  testing::XdgSandbox sandbox;
  // Declared after the sandbox, so it is built once the sandbox stands and destroyed before it
  // goes. It has neither window nor tray.
  LinuxHostPlatform platform{nullptr, nullptr, kProgram};
};

TEST_F(LinuxHostPlatformTest, KnownFoldersAreTheXdgHomes) {
  std::string data;
  ASSERT_TRUE(platform.GetKnownFolder(KnownFolder::localAppData, data));
  EXPECT_EQ(data, (sandbox.Path() + "/data").toStdString());
  std::string startup;
  ASSERT_TRUE(platform.GetKnownFolder(KnownFolder::startup, startup));
  EXPECT_EQ(startup, (sandbox.Path() + "/config/autostart").toStdString());
  EXPECT_EQ(StartupShortcutPath(platform), sandbox.AutostartEntry());
}

TEST_F(LinuxHostPlatformTest, ALinkedDataHomeIsFineButALinkedStateFolderIsNot) {
  const QString real = sandbox.Path() + "/real-data";
  ASSERT_TRUE(QDir().mkpath(real));
  // The data home itself is the link here. Users may keep that folder elsewhere, so this must
  // work.
  ASSERT_EQ(::symlink(real.toUtf8().constData(), (sandbox.Path() + "/data").toUtf8().constData()), 0);
  testing::TaskQueue loop;
  HostMessenger messenger(loop.Poster());
  {
    // The inner block ends this integration before its folder is deleted and replaced below.
    WindowsIntegration integration(messenger, platform);
    EXPECT_TRUE(integration.HoldsLock());
  }
  // A link planted as one of our own folders refuses the state directory.
  ASSERT_TRUE(QDir(real + "/CARVELO").removeRecursively());
  ASSERT_TRUE(QDir().mkpath(sandbox.Path() + "/elsewhere"));
  // Now the link sits one level deeper, in place of the CARVELO folder that the host makes for
  // itself.
  ASSERT_EQ(::symlink((sandbox.Path() + "/elsewhere").toUtf8().constData(), (real + "/CARVELO").toUtf8().constData()),
            0);
  WindowsIntegration refused(messenger, platform);
  EXPECT_FALSE(refused.HoldsLock());
  EXPECT_FALSE(refused.LaunchPreferencesAvailable());
}

TEST_F(LinuxHostPlatformTest, WithoutWindowOrTrayNothingIsShown) {
  EXPECT_FALSE(platform.IsWindowVisible());
  EXPECT_FALSE(platform.IsWindowForeground());
  EXPECT_FALSE(platform.IsTrayIconPresent());
  EXPECT_FALSE(platform.ShowBalloon("CARVELO", "text"));
  // With no tray icon there is nowhere to show a balloon, so this state is reported whatever the
  // session's settings are.
  EXPECT_EQ(QueryNotificationOsState(platform), "trayUnavailable");
  EXPECT_EQ(platform.ReadPolicyDword(PolicyValue::userEnableBalloonTips), std::nullopt);
}

TEST_F(LinuxHostPlatformTest, TheWindowStaysForegroundWhileItsOwnDialogIsActive) {
  QWidget window;
  // The fixture's platform has no window, so this test needs its own.
  LinuxHostPlatform shown(&window, nullptr, kProgram);
  window.show();
  window.activateWindow();
  // Activation arrives through the event loop and has to be waited for.
  ASSERT_TRUE(carvelo::testing::waitUntil([&] { return QApplication::activeWindow() == &window; }));
  EXPECT_TRUE(shown.IsWindowForeground());

  // A confirmation asked from inside the window: still the window's turn.
  QDialog dialog(&window);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(carvelo::testing::waitUntil([&] { return QApplication::activeWindow() == &dialog; }));
  EXPECT_TRUE(shown.IsWindowForeground());

  // Another top-level window of the process is not ours.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(carvelo::testing::waitUntil([&] { return QApplication::activeWindow() == &other; }));
  EXPECT_FALSE(shown.IsWindowForeground());

  window.showMinimized();
  EXPECT_FALSE(shown.IsWindowForeground());
}

TEST_F(LinuxHostPlatformTest, StateFilesAreWrittenByteForByteUnderTheLock) {
  testing::TaskQueue loop;
  HostMessenger messenger(loop.Poster());
  WindowsIntegration integration(messenger, platform);
  ASSERT_TRUE(integration.HoldsLock());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(sandbox.StateDirectory() + "/state.lock")));

  // A second instance of the same user cannot take the lock.
  HostMessenger otherMessenger(loop.Poster());
  // The first integration is still alive and holds the lock, so this one does without it and
  // offers no launch preferences.
  WindowsIntegration second(otherMessenger, platform);
  EXPECT_FALSE(second.HoldsLock());
  EXPECT_FALSE(second.LaunchPreferencesAvailable());

  const std::string scope(64, 'e');
  // Sends a call the way the application would, without asking for a reply. The drain is needed
  // because the messenger hands messages over as queued tasks.
  const auto call = [&](const std::string& method, const EncodableValue& arguments) {
    const auto message = standard_method_codec::encodeMethodCall({method, arguments});
    const auto& c = messenger.Embedder();
    c.send(c.context, kLocalNotificationsChannel, message.data(), message.size(), nullptr, nullptr);
    loop.Drain();
  };
  call("activateScope", EncodableMap{{"scope", scope}});
  ASSERT_EQ(integration.ActiveScope(), scope);
  call("setEnabled", EncodableMap{{"enabled", true}});
  call("setStartMinimized", EncodableMap{{"enabled", true}});
  // An exact match: header, one value per line, LF line ends and a final newline.
  EXPECT_EQ(ReadAll(sandbox.StateDirectory() + "/" + scope + ".state"), "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n");
  EXPECT_EQ(ReadAll(sandbox.StateDirectory() + "/launch.state"), "CARVELO_WINDOWS_LAUNCH_V1\n1\n");
  // No temporary file is left behind once the state is written.
  EXPECT_EQ(ReadAll(sandbox.StateDirectory() + "/launch.state.tmp"), "<missing>");
}

TEST_F(LinuxHostPlatformTest, ACorruptScopeFileOnDiskIsRefusedAndKept) {
  const std::string scope(64, 'f');
  testing::TaskQueue loop;
  HostMessenger messenger(loop.Poster());
  WindowsIntegration integration(messenger, platform);
  const std::string path = sandbox.StateDirectory() + "/" + scope + ".state";
  // Written after the integration exists, because taking the lock has made the state folder. The
  // lines are the valid ones from the test above, but with CRLF ends, which the format does not
  // accept.
  WriteAll(path, "CARVELO_WINDOWS_SCOPE_V1\r\n1\r\n0\r\n");
  const auto message = standard_method_codec::encodeMethodCall({"activateScope", EncodableMap{{"scope", scope}}});
  const auto& c = messenger.Embedder();
  c.send(c.context, kLocalNotificationsChannel, message.data(), message.size(), nullptr, nullptr);
  loop.Drain();
  EXPECT_TRUE(integration.ActiveScope().empty());
  // Unchanged bytes show that a refused file is not repaired or replaced by defaults.
  EXPECT_EQ(ReadAll(path), "CARVELO_WINDOWS_SCOPE_V1\r\n1\r\n0\r\n");
}

TEST_F(LinuxHostPlatformTest, TheStartupEntryIsOursOrLeftAlone) {
  EXPECT_EQ(QueryStartupOsState(platform), "notConfigured");
  ASSERT_TRUE(SetStartupShortcut(platform, true));
  EXPECT_TRUE(IsStartupConfigured(platform));
  // The entry is ours and not switched off, yet the answer is "unknown": the platform does not
  // claim that the session will start it.
  EXPECT_EQ(QueryStartupOsState(platform), "unknown");
  EXPECT_NE(ReadAll(sandbox.AutostartEntry()).find("Path=/opt/carvelo\n"), std::string::npos);

  // Switched off in the session's settings: disabled, and a rewrite keeps it so.
  WriteAll(sandbox.AutostartEntry(), ReadAll(sandbox.AutostartEntry()) + "Hidden=true\n");
  EXPECT_EQ(QueryStartupOsState(platform), "disabled");
  EXPECT_TRUE(IsStartupConfigured(platform));
  ASSERT_TRUE(SetStartupShortcut(platform, true));
  EXPECT_EQ(QueryStartupOsState(platform), "disabled");

  ASSERT_TRUE(SetStartupShortcut(platform, false));
  EXPECT_EQ(QueryStartupOsState(platform), "notConfigured");
  // Removing an entry that is already gone counts as success.
  EXPECT_TRUE(SetStartupShortcut(platform, false));
}

TEST_F(LinuxHostPlatformTest, AForeignEntryIsNeverChanged) {
  std::string folder;
  ASSERT_TRUE(platform.GetKnownFolder(KnownFolder::startup, folder));
  // Another program, our program with an extra argument, and our path in different letter case.
  // Paths on Linux are case-sensitive, so the last one names another file.
  const std::vector<std::string> foreign = {
      "[Desktop Entry]\nExec=/other/carvelo\n",
      "[Desktop Entry]\nExec=/opt/carvelo/carvelo --minimized\n",
      "[Desktop Entry]\nExec=/OPT/CARVELO/carvelo\n",
  };
  for (const auto& text : foreign) {
    WriteAll(sandbox.AutostartEntry(), text);
    EXPECT_EQ(QueryStartupOsState(platform), "otherInstallation") << text;
    EXPECT_FALSE(SetStartupShortcut(platform, true));
    EXPECT_FALSE(SetStartupShortcut(platform, false));
    EXPECT_EQ(ReadAll(sandbox.AutostartEntry()), text);
  }
}

TEST_F(LinuxHostPlatformTest, AnOverlongProgramPathIsNoProgramPath) {
  // The slash makes this 32768 characters. Such a path is reported as empty, and without a path no
  // startup entry is written.
  LinuxHostPlatform longPath(nullptr, nullptr, "/" + std::string(32767, 'x'));
  EXPECT_TRUE(longPath.GetExecutablePath().empty());
  EXPECT_FALSE(SetStartupShortcut(longPath, true));
}

}  // namespace linux_host_platform_test
}  // namespace carvelo::host
