/*
 * Runs DesktopNotifications against a fake notification service over a private D-Bus connection,
 * so no desktop session is needed. Calls travel from the client through the bus to the fake, which
 * records them and replies with a fixed id; signals travel back the same way. Both ends work
 * through the event loop, so the tests wait for a condition before they check a result. The cases
 * follow the balloon's id through its life: not yet known, shown, withdrawn, closed by the
 * desktop, or out of reach.
 */
#include "linux/desktop_notifications.h"

#include "host/linux/qt_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace carvelo::host {
namespace desktop_notifications_test {

constexpr uint kServiceId = 41;
// Qt files the client's connection under this name, and TearDown closes it by the same name.
const QString kPeerName = QStringLiteral("desktop_notifications_test");

// The desktop's notification service at the far end of a private connection:
// it records the calls and gives every balloon the id kServiceId, at once or
// when the test lets it.
class FakeNotificationService : public QDBusVirtualObject {
 public:
  FakeNotificationService() {
    // Runs when the client connects. The stored handle is what later replies, signals and
    // Disconnect go through, and registering this object routes calls on the notifications path to
    // handleMessage.
    QObject::connect(&server_, &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
      peer_ = connection;
      peer_->registerVirtualObject(QString::fromLatin1(kNotificationsPath), this);
    });
  }
  ~FakeNotificationService() override {
    // After Disconnect the object is already unregistered and peer_ is empty, so there is nothing
    // left to undo.
    if (peer_) peer_->unregisterObject(QString::fromLatin1(kNotificationsPath));
  }

  QString Address() const { return server_.address(); }
  bool Connected() const { return peer_.has_value(); }
  // The service leaves: the far end of the connection closes.
  void Disconnect() {
    // The name is read first because the handle is gone by the time the connection is closed by
    // name. Needs a connected peer.
    const QString name = peer_->name();
    peer_->unregisterObject(QString::fromLatin1(kNotificationsPath));
    peer_.reset();
    QDBusConnection::disconnectFromPeer(name);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // False tells Qt the message was not handled here; such a message is not recorded either.
    if (message.interface() != QLatin1String(kNotificationsInterface)) return false;
    // Recorded before any reply, so Count("Notify") includes a call that is still held.
    calls.push_back(message);
    if (message.member() == QLatin1String("Notify")) {
      // Returning true without a reply leaves the caller waiting for its id until
      // AnswerHeldNotify. There is room for one held message; a second would take its place.
      if (holdNotify) {
        held_ = message;
        return true;
      }
      connection.send(message.createReply(QVariant::fromValue(kServiceId)));
    } else {
      connection.send(message.createReply());
    }
    return true;
  }

  void AnswerHeldNotify() {
    ASSERT_TRUE(held_.has_value());
    peer_->send(held_->createReply(QVariant::fromValue(kServiceId)));
    held_.reset();
  }
  bool HoldsNotify() const { return held_.has_value(); }
  void Emit(const char* name, const QVariantList& arguments) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kNotificationsPath),
                                   QString::fromLatin1(kNotificationsInterface), QString::fromLatin1(name));
    signal.setArguments(arguments);
    peer_->send(signal);
  }
  int Count(const char* member) const {
    int count = 0;
    for (const auto& call : calls) count += call.member() == QLatin1String(member) ? 1 : 0;
    return count;
  }

  std::vector<QDBusMessage> calls;
  bool holdNotify = false;

 private:
  QDBusServer server_;
  std::optional<QDBusConnection> peer_;
  std::optional<QDBusMessage> held_;
};

class DesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(service.Address(), kPeerName));
    ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    // The far end is accepted through the event loop. Waiting here ensures the fake is registered
    // before the first call is sent.
    ASSERT_TRUE(carvelo::testing::waitUntil([this] { return service.Connected(); }));
    notifications = std::make_unique<DesktopNotifications>(*bus, [this] { ++clicks; });
  }
  void TearDown() override {
    // The user of the bus goes first, then the handle, then the named connection itself. A
    // connection left under this name would be handed to the next test instead of a new one.
    notifications.reset();
    bus.reset();
    QDBusConnection::disconnectFromPeer(kPeerName);
  }

  void ShowAndWaitForTheId() {
    ASSERT_TRUE(notifications->Show(QStringLiteral("CARVELO"), QStringLiteral("New alerts"), 10000));
    // Show returns before the service has answered; the id arrives later with the reply.
    ASSERT_TRUE(carvelo::testing::waitUntil([this] { return notifications->ShownId() == kServiceId; }));
  }

  // Before the service: its server needs the application.
  QApplication& application = testing::EnsureQtApplication();
  FakeNotificationService service;
  std::unique_ptr<QDBusConnection> bus;
  std::unique_ptr<DesktopNotifications> notifications;
  int clicks = 0;
};

TEST_F(DesktopNotificationsTest, AWithdrawalClosesTheShownBalloonByTheIdTheServiceGave) {
  ShowAndWaitForTheId();
  ASSERT_EQ(service.Count("Notify"), 1);
  // Argument order of Notify: application name, id to replace, icon, title, body, actions, hints,
  // timeout.
  const QVariantList notify = service.calls.front().arguments();
  ASSERT_EQ(notify.size(), 8);
  EXPECT_EQ(notify[0].toString(), "CARVELO");
  EXPECT_EQ(notify[1].toUInt(), 0u) << "replaces nothing";
  EXPECT_EQ(notify[3].toString(), "CARVELO");
  EXPECT_EQ(notify[4].toString(), "New alerts");
  EXPECT_TRUE(notify[5].toStringList().contains("default")) << "a click on the balloon is heard";
  EXPECT_EQ(notify[7].toInt(), 10000);

  EXPECT_TRUE(notifications->Withdraw());
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return service.Count("CloseNotification") == 1; }));
  EXPECT_EQ(service.calls.back().arguments().value(0).toUInt(), kServiceId);
  EXPECT_EQ(notifications->ShownId(), 0u);
}

TEST_F(DesktopNotificationsTest, AWithdrawalBeforeTheIdCameClosesTheBalloonWhenItComes) {
  service.holdNotify = true;
  ASSERT_TRUE(notifications->Show(QStringLiteral("CARVELO"), QStringLiteral("New alerts"), 10000));
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return service.HoldsNotify(); }));
  // There is no id to close yet, so the withdrawal is remembered and reported as a success. The
  // close call follows once the reply brings the id.
  EXPECT_TRUE(notifications->Withdraw());

  service.AnswerHeldNotify();
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return service.Count("CloseNotification") == 1; }));
  EXPECT_EQ(service.calls.back().arguments().value(0).toUInt(), kServiceId);
  EXPECT_EQ(notifications->ShownId(), 0u) << "withdrawn, not shown";
}

TEST_F(DesktopNotificationsTest, AWithdrawalThatCannotReachTheServiceReportsFailure) {
  ShowAndWaitForTheId();
  service.Disconnect();
  // The client notices the closed connection through its event loop; until then a call could still
  // look possible.
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return !bus->isConnected(); }));
  EXPECT_FALSE(notifications->Withdraw());
  EXPECT_EQ(notifications->ShownId(), kServiceId) << "kept for a later try";
  EXPECT_FALSE(notifications->Show(QStringLiteral("CARVELO"), QStringLiteral("New alerts"), 10000));
}

TEST_F(DesktopNotificationsTest, AClickOpensAndABalloonClosedByTheDesktopIsNotClosedAgain) {
  ShowAndWaitForTheId();
  // Id 42 is not our balloon. Its signal is sent first, so it has been handled before the click
  // for 41 arrives.
  service.Emit("ActionInvoked", {QVariant::fromValue(kServiceId + 1), QStringLiteral("default")});
  service.Emit("ActionInvoked", {QVariant::fromValue(kServiceId), QStringLiteral("default")});
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return clicks > 0; }));
  EXPECT_EQ(clicks, 1) << "only our balloon's click counts";

  service.Emit("NotificationClosed", {QVariant::fromValue(kServiceId), QVariant::fromValue(2u)});
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return notifications->ShownId() == 0; }));
  // The close signal has already cleared the id, so this succeeds with nothing to send.
  EXPECT_TRUE(notifications->Withdraw());
  // Calls arrive in order: once the next balloon is asked for, no close came before it.
  ShowAndWaitForTheId();
  EXPECT_EQ(service.Count("CloseNotification"), 0);
  EXPECT_EQ(service.calls.back().arguments().value(1).toUInt(), 0u) << "the closed balloon is not replaced";
}

TEST_F(DesktopNotificationsTest, WithNothingShownAWithdrawalSucceedsWithoutTheService) {
  service.Disconnect();
  ASSERT_TRUE(carvelo::testing::waitUntil([this] { return !bus->isConnected(); }));
  // Unlike the test with a shown balloon, there is nothing to close here, so the lost connection
  // does not matter.
  EXPECT_TRUE(notifications->Withdraw());
}

}  // namespace desktop_notifications_test
}  // namespace carvelo::host
