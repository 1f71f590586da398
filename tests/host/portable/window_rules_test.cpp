/*
 * Checks three pure functions with plain values, so no window or platform fake is involved. The
 * first scales a logical rectangle to a DPI, the second moves and shrinks a rectangle until it
 * lies inside an area, and the third decides which window messages lead to a foreground recheck.
 */
#include "portable/window_rules.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace window_rules_test {

TEST(WindowRules, ScalesTheMainWindowToTheMonitorDpi) {
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 96), (WindowRect{10, 10, 1440, 900}));
  // All four fields scale by 120/96 = 1.25: 10 becomes 12.5 and is cut to 12, while 1440 becomes
  // 1800 and 900 becomes 1125.
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 120), (WindowRect{12, 12, 1800, 1125}));
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 144), (WindowRect{15, 15, 2160, 1350}));
  // Truncated toward zero: 10 * 1.25 = 12.5 at 120 DPI, 10 * 1.0417 at 100.
  EXPECT_EQ(ScaleToDpi({10, 10, 1, 1}, 100), (WindowRect{10, 10, 1, 1}));
}

TEST(WindowRules, FitsAWindowIntoTheAvailableArea) {
  struct Case {
    const char* name;
    WindowRect wanted;
    WindowRect available;
    WindowRect fitted;
  };
  const WindowRect laptop{0, 0, 1440, 900};
  const WindowRect belowTopPanel{0, 28, 1366, 740};
  for (const Case& c : {
           Case{"fits already", {10, 10, 1200, 800}, laptop, {10, 10, 1200, 800}},
           Case{"the default window with its title bar on 1440x900", {10, 10, 1442, 930}, laptop, {0, 0, 1440, 900}},
           Case{"shrunk below a top panel", {10, 10, 1442, 930}, belowTopPanel, {0, 28, 1366, 740}},
           Case{"moved back from the right and bottom", {900, 500, 800, 600}, laptop, {640, 300, 800, 600}},
           Case{"moved in from the left and top", {-300, -40, 800, 600}, laptop, {0, 0, 800, 600}},
           Case{"onto a second screen to the right", {10, 10, 1442, 930}, {1440, 0, 1920, 1050}, {1440, 10, 1442, 930}},
           Case{"a small screen", {10, 10, 1442, 930}, {0, 0, 1024, 600}, {0, 0, 1024, 600}},
           Case{"no screen known", {10, 10, 1442, 930}, {0, 0, 0, 0}, {10, 10, 1442, 930}},
       }) {
    // Size is limited before position. At {900, 500, 800, 600} on the laptop area the size fits,
    // so the corner moves back to 1440 - 800 = 640 and 900 - 600 = 300. An empty area leaves the
    // rectangle unchanged.
    EXPECT_EQ(FitIntoArea(c.wanted, c.available), c.fitted) << c.name;
  }
}

TEST(WindowRules, ChoosesWhichMessagesPostAForegroundRecheck) {
  using M = WindowMessage;
  using S = SizeKind;
  EXPECT_TRUE(PostsForegroundRecheck(M::activate));
  EXPECT_TRUE(PostsForegroundRecheck(M::showWindow));
  EXPECT_TRUE(PostsForegroundRecheck(M::activateApp));
  EXPECT_TRUE(PostsForegroundRecheck(M::size, S::restored));
  EXPECT_TRUE(PostsForegroundRecheck(M::size, S::minimized));
  // The size kind matters for size messages: restored and minimized ask for a recheck, maximized
  // and other do not.
  EXPECT_FALSE(PostsForegroundRecheck(M::size, S::maximized));
  EXPECT_FALSE(PostsForegroundRecheck(M::size, S::other));
  EXPECT_FALSE(PostsForegroundRecheck(M::other));
}

}  // namespace window_rules_test
}  // namespace carvelo::host
