/*
 * Pins two pure window rules: how a logical rectangle scales with the monitor's DPI, and which
 * window messages lead to a posted foreground recheck.
 */
#include "core/window_rules.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace {

TEST(WindowRules, ScalesTheMainWindowToTheMonitorDpi) {
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 96), (WindowRect{10, 10, 1440, 900}));
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 120), (WindowRect{12, 12, 1800, 1125}));
  // The scale is dpi / 96, so 144 gives 1.5: 10 becomes 15, 1440 becomes 2160 and 900 becomes
  // 1350.
  EXPECT_EQ(ScaleToDpi(kMainWindowLogicalRect, 144), (WindowRect{15, 15, 2160, 1350}));
  // Truncated toward zero: 10 * 1.25 = 12.5 at 120 DPI, 10 * 1.0417 at 100.
  EXPECT_EQ(ScaleToDpi({10, 10, 1, 1}, 100), (WindowRect{10, 10, 1, 1}));
}

TEST(WindowRules, ChoosesWhichMessagesPostAForegroundRecheck) {
  using M = WindowMessage;
  using S = SizeKind;
  EXPECT_TRUE(PostsForegroundRecheck(M::activate));
  EXPECT_TRUE(PostsForegroundRecheck(M::showWindow));
  EXPECT_TRUE(PostsForegroundRecheck(M::activateApp));
  // For size messages the kind decides: restored and minimized post a recheck, maximized and other
  // do not.
  EXPECT_TRUE(PostsForegroundRecheck(M::size, S::restored));
  EXPECT_TRUE(PostsForegroundRecheck(M::size, S::minimized));
  EXPECT_FALSE(PostsForegroundRecheck(M::size, S::maximized));
  EXPECT_FALSE(PostsForegroundRecheck(M::size, S::other));
  EXPECT_FALSE(PostsForegroundRecheck(M::other));
}

}  // namespace
}  // namespace carvelo::host
