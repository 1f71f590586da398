/*
 * Checks the pure functions behind the shell without building a widget: frame and header
 * measurements from a width, names and texts from the mode and the loaded snapshot, and which
 * navigation entry is selected. The tables put widths on both sides of a limit, so moving a limit
 * or turning an inclusive comparison into an exclusive one fails a case.
 */
#include "ui/shell/desktop_shell_layout.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace desktop_shell_layout_test {

TEST(DesktopFrameLayout, CompactBelow1200WhateverThePreference) {
  struct Case {
    int width;
    // Whether the user wants the sidebar collapsed; no value means no choice was made.
    std::optional<bool> preference;
    bool compact, collapsed;
    int sidebar, frame, drawer;
    bool scrolls;
  };
  // At 1199 even a preference of false gives the 72 pixel rail, while at 1200 the preference
  // counts. The frame stops shrinking at 392, so a 300 pixel window scrolls. The drawer is 240
  // wide but no wider than the window: 200 at a width of 200, and 0 where the frame is not
  // compact.
  for (const Case& c :
       {Case{1199, std::nullopt, true, true, 72, 1199, 240, false}, Case{1199, false, true, true, 72, 1199, 240, false},
        Case{1200, std::nullopt, false, false, 240, 1200, 0, false}, Case{1200, true, false, true, 72, 1200, 0, false},
        Case{300, std::nullopt, true, true, 72, 392, 240, true},
        Case{200, std::nullopt, true, true, 72, 392, 200, true}}) {
    const DesktopFrameLayout layout = desktopFrameLayout(c.width, c.preference);
    EXPECT_EQ(layout.compact, c.compact) << c.width;
    EXPECT_EQ(layout.collapsed, c.collapsed) << c.width;
    EXPECT_EQ(layout.sidebarWidth, c.sidebar) << c.width;
    EXPECT_EQ(layout.frameWidth, c.frame) << c.width;
    EXPECT_EQ(layout.drawerWidth, c.drawer) << c.width;
    EXPECT_EQ(layout.scrolls, c.scrolls) << c.width;
  }
}

TEST(DesktopHeaderLayout, ThresholdsScaleWithTheText) {
  struct Case {
    double width, scale;
    bool clinic, hint, syncText;
  };
  // Each limit is multiplied by the scale and belongs to the wider side: 850 * 1.25 = 1062.5 shows
  // the clinic, 1062.4 does not. Likewise 1100 * 1.25 = 1375 shows the hint and 760 * 1.25 = 950
  // the sync text.
  for (const Case& c :
       {Case{849, 1, false, false, true}, Case{850, 1, true, false, true}, Case{1100, 1, true, true, true},
        Case{759, 1, false, false, false}, Case{1062.4, 1.25, false, false, true},
        Case{1062.5, 1.25, true, false, true}, Case{1375, 1.25, true, true, true}, Case{1374, 1.25, true, false, true},
        Case{949, 1.25, false, false, false}, Case{950, 1.25, false, false, true}}) {
    const DesktopHeaderLayout layout = desktopHeaderLayout(c.width, c.scale);
    EXPECT_EQ(layout.showsClinic, c.clinic) << c.width;
    EXPECT_EQ(layout.showsShortcutHint, c.hint) << c.width;
    EXPECT_EQ(layout.syncAsText, c.syncText) << c.width;
  }
}

// A snapshot with nothing but a date and the given settings, so the clinic name can come from no
// other data.
SnapshotPtr withSettings(StringMap settings) {
  return DashboardSnapshot::create(SnapshotData{.referenceDate = DateTime::wallClock(2026, 1, 1),
                                                .ledger = BusinessLedger(LedgerData{.settings = settings})});
}

AsyncValue<SnapshotPtr> loaded(SnapshotPtr snapshot) {
  AsyncValue<SnapshotPtr> value;
  value.loading = false;
  value.value = std::move(snapshot);
  return value;
}

TEST(ClinicName, StoredSettingThenDefaultThenBusinessWorkspace) {
  const ApplicationEnvironment demo;
  const ApplicationEnvironment sync(ApplicationMode::sync, QString(), QString());
  EXPECT_EQ(clinicNameOf(loaded(withSettings({{"clinic", "Lalitpur Care"}})), sync), QStringLiteral("Lalitpur Care"));
  // An empty stored name is shown as it is; only a missing entry falls back.
  EXPECT_EQ(clinicNameOf(loaded(withSettings({{"clinic", ""}})), demo), QString());
  // With the entry missing, the mode decides: the demo has a default clinic name, a synced
  // workspace a neutral text.
  EXPECT_EQ(clinicNameOf(loaded(withSettings({})), demo), QStringLiteral("Sondrel Care Clinic"));
  EXPECT_EQ(clinicNameOf(loaded(withSettings({})), sync), QStringLiteral("Business workspace"));
  AsyncValue<SnapshotPtr> reloading = loaded(withSettings({{"clinic", "Old"}}));
  // The old snapshot is still in the value while it reloads, yet its name must not be shown as
  // current.
  reloading.loading = true;
  EXPECT_EQ(clinicNameOf(reloading, sync), QStringLiteral("Business workspace"));
}

TEST(ShellTexts, ByMode) {
  EXPECT_EQ(workspaceNameOf(ApplicationMode::emptyTest), QStringLiteral("Empty workspace test"));
  EXPECT_EQ(aboutVersionOf(ApplicationMode::sync), QStringLiteral("0.1.0 \u2022 Business workspace"));
  EXPECT_EQ(aboutParagraphOf(ApplicationMode::local),
            QStringLiteral("Local workspace data on this device. No cloud acceptance is implied."));
  EXPECT_EQ(profileInitials(), QStringLiteral("SC"));
}

TEST(DestinationSelection, OwnPathAndBelowOnly) {
  EXPECT_TRUE(isDestinationSelected(QStringLiteral("/medicines"), QStringLiteral("/medicines")));
  EXPECT_TRUE(isDestinationSelected(QStringLiteral("/medicines/m1"), QStringLiteral("/medicines")));
  // Sharing the first letters is not enough: after the destination's path the location must end or
  // go on with a slash.
  EXPECT_FALSE(isDestinationSelected(QStringLiteral("/medicinesx"), QStringLiteral("/medicines")));
  EXPECT_FALSE(isDestinationSelected(QStringLiteral("/dashboard"), QStringLiteral("/medicines")));
}

TEST(SectionHeadings, OnceBeforeEachSection) {
  // INVENTORY at 2, BUSINESS at 5, MONITORING at 13, SYSTEM at 16; none for
  // the top group.
  EXPECT_EQ(sectionHeadingPositions(navigationDestinations()), QList<int>({2, 5, 13, 16}));
}

}  // namespace desktop_shell_layout_test
}  // namespace carvelo
