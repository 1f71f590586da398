/*
 * Drives the real main window on Qt's offscreen platform, with a handler in the application's
 * place that records method names. Window events queue foreground rechecks in Qt's loop, and these
 * send messages that wait in the messenger's task queue, so Settle has to run both before a test
 * counts them. Closing the window first asks the application over the lifecycle channel, and the
 * exit tests differ in whether a handler answers there. The remaining tests pin the geometry, the
 * tray menu and the drawing of the icon.
 */
#include "linux/main_window.h"

#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "host/linux/qt_test_support.h"
#include "host/portable/task_queue.h"
#include "linux/program_icon.h"
#include "linux/tray_icon.h"
#include "portable/host_messenger.h"
#include "portable/windows_integration.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QScreen>

#include <optional>
#include <utility>

namespace carvelo::host {
namespace main_window_test {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    const auto& c = messenger.Embedder();
    // The captureless callback reaches the test through its user pointer, the list of names. It
    // sends no response.
    c.set_handler(
        c.context, kLocalNotificationsChannel,
        [](const uint8_t* data, size_t size, CarveloResponseHandle*, void* user) {
          const auto call = standard_method_codec::decodeMethodCall({data, size});
          if (call) static_cast<std::vector<std::string>*>(user)->push_back(call->method);
        },
        &appCalls);
  }

  // Runs the window's queued work, then the messenger's deliveries.
  void Settle() {
    // The order matters: the window's queued work may send messages, which land in the task queue
    // and would otherwise wait for the next Settle.
    testing::DrainEvents();
    loop.Drain();
  }

  // Counts since the test began, so later checks compare against an earlier count.
  int ForegroundChanges() const {
    return static_cast<int>(std::count(appCalls.begin(), appCalls.end(), "workspaceForegroundChanged"));
  }

  testing::XdgSandbox sandbox;
  testing::TaskQueue loop;
  // Built from the queue's poster, so it must be declared after the queue.
  HostMessenger messenger{loop.Poster()};
  std::vector<std::string> appCalls;
};

TEST_F(MainWindowTest, IsTheTitledWindowWithItsViewAndIntegration) {
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  EXPECT_EQ(window.windowTitle(), "CARVELO");
  EXPECT_EQ(window.size(), QSize(1440, 900));
  EXPECT_EQ(window.pos(), QPoint(10, 10));
  ASSERT_NE(window.View(), nullptr);
  EXPECT_EQ(window.View()->parentWidget(), &window);
  ASSERT_NE(window.Integration(), nullptr);
  EXPECT_TRUE(window.Integration()->HoldsLock());
  EXPECT_FALSE(window.isVisible()) << "shown only at the first frame";
  EXPECT_FALSE(window.windowIcon().isNull()) << "the program's icon, not the toolkit's";
}

TEST_F(MainWindowTest, OpensWithItsFrameInsideTheFreeAreaOfItsScreen) {
  // The window asks for more than the test screen holds, and for a place
  // beyond its right and bottom edges.
  for (const QPoint asked : {QPoint(10, 10), QPoint(5000, 3000)}) {
    SCOPED_TRACE(asked.x());
    MainWindow window(messenger, "/opt/carvelo/carvelo");
    window.move(asked);
    window.ShowOnFirstFrame();
    Settle();
    const QRect area = window.screen()->availableGeometry();
    // Guards the test itself: on a screen at least 1440 wide the window would not have to shrink
    // in width.
    ASSERT_LT(area.width(), kMainWindowLogicalRect.width);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();
    // Whole-number form of "more than 90 percent": on an area 800 wide, the window must be at
    // least 721.
    EXPECT_GT(window.width() * 10, area.width() * 9) << "the window still takes most of the screen";
  }
}

TEST_F(MainWindowTest, TheTrayMenuHasItsThreeItems) {
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  QStringList texts;
  for (QAction* action : window.Tray()->Menu()->actions()) texts << action->text();
  // The empty text is the separator. It counts as an action, which puts Exit at index 3 in the
  // tests below.
  EXPECT_EQ(texts, (QStringList{"Open CARVELO", "Minimize to taskbar", "", "Exit CARVELO"}));
}

// The logo is drawn at a size when that size is first wanted, once for the
// window and the tray together.
TEST_F(MainWindowTest, TheIconIsDrawnOnlyWhenASizeOfItIsWanted) {
  const int before = ProgramIconDrawings();
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  window.ShowOnFirstFrame();
  EXPECT_EQ(ProgramIconDrawings(), before) << "the offscreen platform shows no icon";
  // Three requests cost one drawing in total, even though 30 differs from 32.
  for (const QSize wanted : {QSize(32, 32), QSize(32, 32), QSize(30, 30)}) {
    EXPECT_EQ(window.windowIcon().pixmap(wanted).size(), wanted);
  }
  EXPECT_EQ(ProgramIconDrawings(), before + 1);
}

TEST_F(MainWindowTest, ShowingAndHidingPostForegroundRechecks) {
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  window.ShowOnFirstFrame();
  EXPECT_EQ(ForegroundChanges(), 0) << "posted, not sent during the show";
  Settle();
  EXPECT_TRUE(window.isVisible());
  EXPECT_GE(ForegroundChanges(), 1);
  const int afterShow = ForegroundChanges();
  window.hide();
  Settle();
  EXPECT_GT(ForegroundChanges(), afterShow);
}

TEST_F(MainWindowTest, WithoutATrayIconClosingClosesEvenWithCloseToTray) {
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  window.ShowOnFirstFrame();
  ASSERT_FALSE(window.Tray()->IsPresent()) << "the offscreen platform has no tray";
  // Closing to the tray needs an icon to come back from; without one the hidden window would be
  // out of the user's reach.
  EXPECT_FALSE(window.Integration()->ShouldCloseToTray());
  // No handler is set for the lifecycle channel in this test, so the window closes without an
  // answer.
  window.close();
  Settle();
  EXPECT_FALSE(window.isVisible()) << "an application that does not answer never blocks quitting";
}

// The application's answer to "confirmExit", or no handler at all.
struct ExitAnswer {
  std::optional<bool> keepRunning;
  int asked = 0;
};

TEST_F(MainWindowTest, QuittingAsksTheApplicationFirst) {
  for (const bool agrees : {false, true}) {
    SCOPED_TRACE(agrees ? "discard" : "keep editing");
    MainWindow window(messenger, "/opt/carvelo/carvelo");
    ExitAnswer answer{.keepRunning = !agrees};
    const auto& c = messenger.Embedder();
    // The C callback takes one user pointer but needs both the answer to give and the messenger to
    // send it with.
    std::pair<ExitAnswer*, const CarveloMessenger*> state{&answer, &c};
    c.set_handler(
        c.context, kLifecycleChannel,
        [](const uint8_t* data, size_t size, CarveloResponseHandle* response, void* user) {
          auto* state = static_cast<std::pair<ExitAnswer*, const CarveloMessenger*>*>(user);
          const auto call = standard_method_codec::decodeMethodCall({data, size});
          ASSERT_TRUE(call && call->method == "confirmExit");
          ++state->first->asked;
          // The reply says whether the program may exit, the opposite of keepRunning.
          const auto reply = standard_method_codec::encodeSuccessEnvelope(EncodableValue(!*state->first->keepRunning));
          state->second->send_response(state->second->context, response, reply.data(), reply.size());
        },
        &state);
    window.ShowOnFirstFrame();
    // The question is still in the queue when close() follows, so both attempts wait for the same
    // answer.
    window.Tray()->Menu()->actions().at(3)->trigger();  // Exit CARVELO
    window.close();                                     // a second try shares the open question
    Settle();
    // The first pass delivers the question and its answer; the second runs whatever that answer
    // queued.
    Settle();
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(window.isVisible(), !agrees);
    EXPECT_EQ(window.ExitRequested(), agrees) << "keeping the program drops the exit request";
    // The messenger belongs to the fixture and outlives this round, while state and answer do not,
    // so the handler must go before they do.
    c.set_handler(c.context, kLifecycleChannel, nullptr, nullptr);
  }
}

TEST_F(MainWindowTest, TrayActionsRestoreAndExit) {
  MainWindow window(messenger, "/opt/carvelo/carvelo");
  window.ShowOnFirstFrame();
  window.hide();
  window.Tray()->Menu()->actions().at(0)->trigger();  // Open CARVELO
  EXPECT_TRUE(window.RestoredByUser());
  EXPECT_TRUE(window.isVisible());

  window.Tray()->Menu()->actions().at(3)->trigger();  // Exit CARVELO
  // The request is noted at once, but the window closes only when the queued work runs.
  EXPECT_TRUE(window.ExitRequested());
  Settle();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace main_window_test
}  // namespace carvelo::host
