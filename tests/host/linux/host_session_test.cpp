/*
 * Starts a HostSession with a fake application and checks what crosses the C contract between
 * them. The session calls FakeApp::Run with an embedder that carries the view, the arguments, the
 * data path and a messenger; the fake stores these and later sends method calls back through that
 * messenger. Answers arrive only when the main loop runs, so tests drain events before they read
 * them. The order of the start is checked too: the application runs before the icon is drawn, and
 * the window shows only if the run succeeds.
 */
#include "linux/host_session.h"

#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "host/linux/qt_test_support.h"
#include "linux/main_window.h"
#include "linux/program_icon.h"
#include "portable/windows_integration.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace carvelo::host {
namespace host_session_test {

// A stand-in for the application library, using only the C contract.
struct FakeApp {
  // Static because Run is handed over as a plain function and has no object to keep state in. It
  // points at the embedder the session passed, so it is read only while that session is alive.
  static inline const CarveloEmbedder* embedder = nullptr;
  static inline std::vector<std::string> arguments;
  static inline std::string dataPath;
  struct Answer {
    // Tells a null reply (false) from an empty one (true, with no envelope).
    bool handled = false;
    std::optional<ReplyEnvelope> envelope;  // none for an empty reply
  };
  static inline std::vector<Answer> replies;
  static inline int result = 0;
  static inline int iconDrawingsAtRun = -1;

  static int Run(const CarveloEmbedder* given) {
    embedder = given;
    iconDrawingsAtRun = ProgramIconDrawings();
    arguments.assign(given->argv, given->argv + given->argc);
    dataPath = given->data_path;
    // The view is the label's parent and deletes it.
    new QLabel(QStringLiteral("app root"), static_cast<QWidget*>(given->view));
    return result;
  }

  static void Call(const std::string& method, const EncodableValue& arguments = {}) {
    const auto bytes = standard_method_codec::encodeMethodCall({method, arguments});
    const CarveloMessenger& m = embedder->messenger;
    // The callback must convert to a C function pointer, so it captures nothing and stores its
    // result in the static replies.
    m.send(
        m.context, kLocalNotificationsChannel, bytes.data(), bytes.size(),
        [](const uint8_t* reply, size_t size, void*) {
          replies.push_back(
              {reply != nullptr, reply ? standard_method_codec::decodeEnvelope({reply, size}) : std::nullopt});
        },
        nullptr);
  }
};

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    // Statics outlive a test, so replies and result are reset here; the other fields are
    // overwritten by each Run.
    FakeApp::replies.clear();
    FakeApp::result = 0;
  }
  testing::XdgSandbox sandbox;
};

TEST_F(HostSessionTest, HandsTheViewArgumentsAndMessengerToTheApplication) {
  HostSession session({"--flag", "two words"}, "/opt/carvelo/data", "/opt/carvelo/carvelo");
  ASSERT_TRUE(session.Start(&FakeApp::Run));
  EXPECT_EQ(FakeApp::embedder->struct_size, sizeof(CarveloEmbedder));
  EXPECT_EQ(FakeApp::embedder->view, session.Window().View());
  EXPECT_EQ(FakeApp::arguments, (std::vector<std::string>{"--flag", "two words"}));
  // argv ends with a null pointer as in main: two arguments, so index 2 is the end.
  EXPECT_EQ(FakeApp::embedder->argv[2], nullptr);
  EXPECT_EQ(FakeApp::dataPath, "/opt/carvelo/data");
  EXPECT_TRUE(session.Window().isVisible()) << "shown once the first root is in place";
  EXPECT_NE(session.Window().View()->findChild<QLabel*>(), nullptr);
}

TEST_F(HostSessionTest, TheApplicationTalksToTheHostOverTheChannel) {
  HostSession session({}, "/data", "/opt/carvelo/carvelo");
  ASSERT_TRUE(session.Start(&FakeApp::Run));
  FakeApp::Call("status");
  FakeApp::Call("activateScope", EncodableMap{{"scope", std::string(64, 'a')}});
  FakeApp::Call("noSuchMethod");
  EXPECT_TRUE(FakeApp::replies.empty()) << "answers arrive through the main loop";
  testing::DrainEvents();
  ASSERT_EQ(FakeApp::replies.size(), 3u);
  ASSERT_TRUE(FakeApp::replies[0].envelope);
  // The status call was sent before activateScope, so it was answered while no scope was active.
  EXPECT_EQ(FakeApp::replies[0].envelope->code, "NO_SCOPE");
  ASSERT_TRUE(FakeApp::replies[1].envelope);
  EXPECT_TRUE(FakeApp::replies[1].envelope->success);
  // Not implemented once a scope is active: an empty reply, not "no handler".
  EXPECT_TRUE(FakeApp::replies[2].handled);
  EXPECT_FALSE(FakeApp::replies[2].envelope);
}

// The application's start reads the workspace: nothing of the window that
// can wait (its icon, the tray) comes before it.
TEST_F(HostSessionTest, TheApplicationStartsBeforeTheWindowDrawsItsIcon) {
  const int before = ProgramIconDrawings();
  HostSession session({}, "/data", "/opt/carvelo/carvelo");
  ASSERT_TRUE(session.Start(&FakeApp::Run));
  // An equal count means that neither the constructor nor Start drew an icon before Run was
  // entered. The icon is in place by the time Start returns.
  EXPECT_EQ(FakeApp::iconDrawingsAtRun, before);
  EXPECT_FALSE(session.Window().windowIcon().isNull());
}

TEST_F(HostSessionTest, AnApplicationThatFailsToStartLeavesTheWindowHidden) {
  FakeApp::result = 3;
  HostSession session({}, "/data", "/opt/carvelo/carvelo");
  // A result other than 0 counts as a failed start, and so does a null function below.
  EXPECT_FALSE(session.Start(&FakeApp::Run));
  EXPECT_FALSE(session.Window().isVisible());
  EXPECT_FALSE(session.Start(nullptr));
}

}  // namespace host_session_test
}  // namespace carvelo::host
