#include "linux/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace carvelo::host {
namespace {

// The action the service invokes when the balloon itself is clicked.
constexpr const char* kDefaultNotificationAction = "default";

QDBusMessage NotificationsCall(const char* method) {
  return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, method);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection connection, std::function<void()> clicked)
    : connection_(std::move(connection)), clicked_(std::move(clicked)) {
  // From any sender: only the service emits these on its path, and the id
  // tells our balloon apart.
  connection_.connect(QString(), kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
  connection_.connect(QString(), kNotificationsPath, kNotificationsInterface, QStringLiteral("NotificationClosed"),
                      this, SLOT(OnNotificationClosed(uint, uint)));
}

bool DesktopNotifications::Show(const QString& title, const QString& text, int milliseconds) {
  if (!connection_.isConnected()) return false;
  QDBusMessage call = NotificationsCall("Notify");
  call << QStringLiteral("CARVELO") << shownId_ << QStringLiteral("dialog-information") << title << text
       << QStringList{QString::fromLatin1(kDefaultNotificationAction), QStringLiteral("Open CARVELO")} << QVariantMap{}
       << milliseconds;
  const QDBusPendingCall pending = connection_.asyncCall(call);
  if (pending.isFinished() && pending.isError()) return false;
  const uint64_t show = ++shows_;
  ++pendingShows_;
  auto* watcher = new QDBusPendingCallWatcher(pending, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, show](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    --pendingShows_;
    const QDBusPendingReply<uint> reply = *finished;
    if (reply.isError()) return;
    if (show <= withdrawnShows_) {
      Close(reply.value());
    } else {
      shownId_ = reply.value();
    }
  });
  return true;
}

bool DesktopNotifications::Withdraw() {
  withdrawnShows_ = shows_;
  if (shownId_ != 0) {
    if (!Close(shownId_)) return false;  // kept, so that a later withdrawal tries again
    shownId_ = 0;
    return true;
  }
  // A balloon still on its way is closed when its id comes.
  return pendingShows_ == 0 || connection_.isConnected();
}

bool DesktopNotifications::Close(uint id) {
  QDBusMessage call = NotificationsCall("CloseNotification");
  call << id;
  // A message to a connection that closed is still taken: it would go nowhere.
  return connection_.isConnected() && connection_.send(call);
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
  if (id != 0 && id == shownId_ && action == QLatin1String(kDefaultNotificationAction) && clicked_) clicked_();
}

void DesktopNotifications::OnNotificationClosed(uint id, uint) {
  if (id == shownId_) shownId_ = 0;
}

}  // namespace carvelo::host
