/*
 * Runs the probe functions against FakeHostPlatform, an in-memory host whose public fields decide
 * what each query reports. The pure path helper comes first, then two table-driven state queries,
 * then the calls that create or remove the startup shortcut. Every case builds or prepares its own
 * platform, sets the fields that matter and compares either the returned string or the fake's file
 * map. The shortcut tests share one rule: an entry counts as ours only when its content names this
 * program, and anything else at that path must survive.
 */
#include "portable/system_probes.h"

#include "host/portable/fake_host_platform.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace system_probes_test {

using testing::FakeHostPlatform;

// Both slash kinds count as separators and the rightmost one of either kind wins, so
// "C:\\Apps/x\\carvelo.exe" is cut at the backslash after x. Input without a separator comes back
// whole, not as an empty string.
TEST(SystemProbes, ProgramFolderCutsAtTheLastSeparator) {
  EXPECT_EQ(ProgramFolder("/opt/carvelo/carvelo"), "/opt/carvelo");
  EXPECT_EQ(ProgramFolder("C:\\Apps\\CARVELO\\carvelo.exe"), "C:\\Apps\\CARVELO");
  EXPECT_EQ(ProgramFolder("C:\\Apps/x\\carvelo.exe"), "C:\\Apps/x");
  EXPECT_EQ(ProgramFolder("carvelo"), "carvelo");
}

TEST(SystemProbes, NotificationStateFollowsTheFirstRuleThatApplies) {
  using P = PolicyValue;
  using S = ShellNotificationState;
  // The policy rows keep the shell accepting, so a "policyBlocked" result can come only from the
  // policy value. The first row sets a blocking policy as well, which shows that the tray is
  // checked before the policies.
  const struct {
    const char* name;
    bool tray;
    std::map<P, uint32_t> policies;
    S shell;
    const char* expected;
  } cases[] = {
      {"no tray wins over policies",
       false,
       {{P::userTaskbarNoNotification, 1}},
       S::acceptsNotifications,
       "trayUnavailable"},
      {"user policy", true, {{P::userTaskbarNoNotification, 1}}, S::acceptsNotifications, "policyBlocked"},
      {"machine policy only", true, {{P::machineTaskbarNoNotification, 1}}, S::acceptsNotifications, "policyBlocked"},
      {"balloon tips off", true, {{P::userEnableBalloonTips, 0}}, S::acceptsNotifications, "policyBlocked"},
      {"other policy numbers do not block",
       true,
       {{P::userTaskbarNoNotification, 2}, {P::machineTaskbarNoNotification, 0}, {P::userEnableBalloonTips, 1}},
       S::acceptsNotifications,
       "shellAccepting"},
      {"shell query failed", true, {}, S::queryFailed, "unknown"},
      {"shell suppressed", true, {}, S::other, "shellSuppressed"},
      {"shell accepting", true, {}, S::acceptsNotifications, "shellAccepting"},
  };
  for (const auto& c : cases) {
    FakeHostPlatform platform;
    platform.trayPresent = c.tray;
    platform.policies = c.policies;
    platform.shellState = c.shell;
    EXPECT_EQ(QueryNotificationOsState(platform), c.expected) << c.name;
  }
}

// The approval value only ever turns our own entry into "disabled"; a leading 2 still gives
// "unknown", not an enabled state.
TEST(SystemProbes, StartupStateFollowsTheFirstRuleThatApplies) {
  FakeHostPlatform platform;
  const std::string path = platform.ShortcutPath();
  // Path and text come from a separate default platform, so they match the cases only while each
  // fresh platform starts with the same paths.
  const std::string ours = FakeHostPlatform::ShortcutText(platform.executablePath);
  const struct {
    const char* name;
    bool folder;
    std::optional<std::string> file;
    bool unreadable;
    // Absent and empty are separate inputs with the same result. The oversized row holds 13 bytes
    // of 3 and still gives "unknown", so the length is checked before the first byte is believed.
    std::optional<std::vector<uint8_t>> approval;
    const char* expected;
  } cases[] = {
      {"no startup folder", false, ours, false, std::nullopt, "unavailable"},
      {"no entry", true, std::nullopt, false, std::nullopt, "notConfigured"},
      {"ours without approval value", true, ours, false, std::nullopt, "unknown"},
      {"ours marked disabled", true, ours, false, std::vector<uint8_t>{3, 0, 0}, "disabled"},
      {"ours marked enabled", true, ours, false, std::vector<uint8_t>{2, 0}, "unknown"},
      {"ours with empty approval", true, ours, false, std::vector<uint8_t>{}, "unknown"},
      {"ours with oversized approval", true, ours, false, std::vector<uint8_t>(13, 3), "unknown"},
      {"foreign entry", true, FakeHostPlatform::ShortcutText("/other/carvelo"), false, std::nullopt,
       "otherInstallation"},
      {"ours with an argument", true, FakeHostPlatform::ShortcutText(platform.executablePath, "-x"), false,
       std::nullopt, "otherInstallation"},
      {"unreadable entry", true, std::nullopt, true, std::nullopt, "unavailable"},
  };
  for (const auto& c : cases) {
    FakeHostPlatform p;
    p.startupFolderAvailable = c.folder;
    if (c.file) p.files[path] = *c.file;
    if (c.unreadable) p.unreadableFiles.insert(path);
    p.startupApproval = c.approval;
    EXPECT_EQ(QueryStartupOsState(p), c.expected) << c.name;
  }
}

TEST(SystemProbes, EnablingWritesOurEntryAndReadsItBack) {
  FakeHostPlatform platform;
  ASSERT_TRUE(SetStartupShortcut(platform, true));
  EXPECT_EQ(platform.files.at(platform.ShortcutPath()), FakeHostPlatform::ShortcutText("/opt/carvelo/carvelo"));
  // The part before the bar is the program folder of "/opt/carvelo/carvelo", the same cut that
  // ProgramFolder makes.
  EXPECT_EQ(platform.lastShortcut, "/opt/carvelo|Open CARVELO at Windows sign-in");
  EXPECT_TRUE(IsStartupConfigured(platform));
  // Rewriting our own entry is allowed.
  EXPECT_TRUE(SetStartupShortcut(platform, true));
}

TEST(SystemProbes, EnablingFailsWhenTheWrittenEntryDoesNotReadBack) {
  FakeHostPlatform platform;
  platform.writeStartupSucceeds = false;
  EXPECT_FALSE(SetStartupShortcut(platform, true));
}

// Having nothing to remove counts as success, because the wanted state already holds. An
// unreadable entry is a failure, since its owner can't be established.
TEST(SystemProbes, DisablingRemovesOnlyOurEntry) {
  FakeHostPlatform platform;
  EXPECT_TRUE(SetStartupShortcut(platform, false)) << "nothing to remove";
  platform.files[platform.ShortcutPath()] = FakeHostPlatform::ShortcutText(platform.executablePath);
  EXPECT_TRUE(SetStartupShortcut(platform, false));
  EXPECT_FALSE(platform.files.contains(platform.ShortcutPath()));
  platform.unreadableFiles.insert(platform.ShortcutPath());
  EXPECT_FALSE(SetStartupShortcut(platform, false));
}

// Neither direction may change the file, so a refusal must come before any write or delete.
TEST(SystemProbes, NeverTouchesAForeignEntry) {
  FakeHostPlatform platform;
  const std::string foreign = FakeHostPlatform::ShortcutText("/elsewhere/carvelo");
  platform.files[platform.ShortcutPath()] = foreign;
  EXPECT_FALSE(SetStartupShortcut(platform, true));
  EXPECT_FALSE(SetStartupShortcut(platform, false));
  EXPECT_EQ(platform.files.at(platform.ShortcutPath()), foreign);
}

// Without a folder even disabling fails, unlike the case where the folder exists and holds no
// entry.
TEST(SystemProbes, RefusesWithoutFolderOrProgramPath) {
  FakeHostPlatform noFolder;
  noFolder.startupFolderAvailable = false;
  EXPECT_FALSE(SetStartupShortcut(noFolder, true));
  EXPECT_FALSE(SetStartupShortcut(noFolder, false));
  EXPECT_FALSE(IsStartupConfigured(noFolder));
  FakeHostPlatform noProgram;
  noProgram.executablePath.clear();
  EXPECT_FALSE(SetStartupShortcut(noProgram, true));
}

}  // namespace system_probes_test
}  // namespace carvelo::host
