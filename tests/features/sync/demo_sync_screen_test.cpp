/*
 * Checks which of two pages the sync screen becomes and how the simulated check runs. Over a
 * default AppScope it is a simulator: the switch picks the outcome, the retry button starts the
 * check, and the status lives in the scope's provider, so it outlasts the screen. Over a scope
 * with a workspace database it holds the local panel and has no status line or retry button of the
 * simulator.
 */
#include "features/sync/demo_sync_screen.h"

#include "features/sync/local_sync_workspace_panel.h"
#include "sync_panel_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace carvelo {
namespace demo_sync_screen_test {

using testing::waitUntil;

class DemoSyncScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }

  // Builds a new screen over the same scope_, then destroys the previous one. Provider state
  // therefore carries over from call to call, while widget state does not.
  DemoSyncScreen& open() {
    screen_ = std::make_unique<DemoSyncScreen>(scope_);
    screen_->show();
    return *screen_;
  }

  AppScope scope_;
  std::unique_ptr<DemoSyncScreen> screen_;
};

TEST_F(DemoSyncScreenTest, TheSimulatorEndsItsCheckAsTheSwitchSays) {
  struct Case {
    bool simulateError;
    const char* end;
  };
  for (const Case& c : {Case{false, "Not Connected"}, Case{true, "Error \u2014 simulated service failure"}}) {
    DemoSyncScreen& screen = open();
    EXPECT_EQ(screen.pageId(), "demo-sync");
    EXPECT_EQ(screen.localPanel(), nullptr);
    screen.errorSwitch()->setChecked(c.simulateError);
    screen.retryButton()->click();
    // Read straight after the click with no wait, so the pending state and the locked controls
    // must be set within the click itself.
    EXPECT_EQ(screen.statusLine()->text(), "Pending \u2014 simulated check");
    EXPECT_FALSE(screen.errorSwitch()->isEnabled());
    EXPECT_FALSE(screen.retryButton()->isEnabled());
    EXPECT_TRUE(screen.progress()->isVisible());
    waitUntil([&] { return scope_.demoSyncProvider().status() != DemoSyncStatus::pending; });
    EXPECT_EQ(screen.statusLine()->text(), QString::fromUtf8(c.end));
    EXPECT_TRUE(screen.errorSwitch()->isEnabled());
    EXPECT_TRUE(screen.retryButton()->isEnabled());
    EXPECT_FALSE(screen.progress()->isVisible());
  }
}

TEST_F(DemoSyncScreenTest, LeavingThePageKeepsTheStatusAndResetsTheSwitch) {
  DemoSyncScreen& first = open();
  first.errorSwitch()->setChecked(true);
  first.retryButton()->click();
  // The page goes while its check runs; the check still ends.
  screen_.reset();
  // The switch is gone with the screen, so ending in error shows that its setting was taken when
  // the check started.
  waitUntil([&] { return scope_.demoSyncProvider().status() == DemoSyncStatus::error; });
  DemoSyncScreen& again = open();
  EXPECT_EQ(again.statusLine()->text(), "Error \u2014 simulated service failure");
  EXPECT_FALSE(again.errorSwitch()->isChecked());
  EXPECT_FALSE(again.simulateError());
}

class LocalDemoSyncScreenTest : public testing::SyncPanelFixture {};

TEST_F(LocalDemoSyncScreenTest, AWorkspaceDatabaseShowsTheLocalPanelWhateverTheSimulatedStatus) {
  // Starts a simulated failure first, to show that the local page does not depend on the provider.
  scope().demoSyncProvider().retry(true);
  DemoSyncScreen screen(scope());
  EXPECT_EQ(screen.pageId(), "local-sync");
  ASSERT_NE(screen.localPanel(), nullptr);
  EXPECT_EQ(screen.statusLine(), nullptr);
  EXPECT_EQ(screen.retryButton(), nullptr);
  // This screen gets its reads from the scope and not through the fixture's reads(), so TearDown
  // does not track them. Waiting here lets the first status read end before the folder is removed.
  waitUntil([&] {
    return screen.localPanel()->controller()->statusState() != LocalSyncPanelController::StatusState::pending;
  });
}

}  // namespace demo_sync_screen_test
}  // namespace carvelo
