#pragma once

#include "app/foreground_notification_queue.h"
#include "app/foreground_notifications.h"
#include "app/notification_channel_client.h"

#include <QObject>

#include <memory>

namespace carvelo {

class AppScope;

// The notification state sources of one root scope: the channel client, the
// application-wide queue and the notification source of the scope's
// workspace, kept while something watches it.
class LocalNotifications : public QObject {
  Q_OBJECT

 public:
  // The sources of `scope`, made on first use over the host channel (no
  // client while no host program is attached).
  static LocalNotifications& of(AppScope& scope);
  // Replaces the client and queue of `scope` before first use.
  static LocalNotifications& install(AppScope& scope, std::shared_ptr<AndroidNotifications> client,
                                     NotificationTaskQueue& queue);

  // The desktop integration exists on every platform this program runs on.
  static constexpr bool windowsDesktopSupportedProvider() { return true; }

  NotificationTaskQueue& notificationTaskQueueProvider() const { return queue_; }
  const std::shared_ptr<AndroidNotifications>& androidNotificationsProvider() const { return client_; }
  // Null without a client. The source is disposed when the last handle goes.
  std::shared_ptr<ForegroundNotificationsScope> foregroundNotificationsProvider();

 private:
  LocalNotifications(AppScope& scope, std::shared_ptr<AndroidNotifications> client, NotificationTaskQueue& queue);

  AppScope& scope_;
  std::shared_ptr<AndroidNotifications> client_;
  NotificationTaskQueue& queue_;
  std::weak_ptr<ForegroundNotificationsScope> current_;
};

}  // namespace carvelo
