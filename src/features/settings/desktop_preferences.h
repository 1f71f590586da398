#pragma once

#include "app/foreground_notification_queue.h"
#include "app/notification_channel_client.h"
#include "core/formatting/host_wording.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class ForegroundNotificationsScope;
class LocalNotifications;

// The host program's desktop preferences for this user and workspace: asks
// for their state and sends changes, one at a time, through the application
// -wide notification queue. A request while one runs is dropped.
class WindowsDesktopPreferences : public QObject {
  Q_OBJECT

 public:
  static inline const QString kFailureText = hostWording(
      QStringLiteral("Windows preferences could not be verified or saved. Recheck before relying on them."),
      QStringLiteral("Desktop preferences could not be verified or saved. Recheck before relying on them."));

  WindowsDesktopPreferences(NotificationTaskQueue& queue, std::shared_ptr<AndroidNotifications> client,
                            QObject* parent = nullptr);

  const std::optional<WindowsDesktopStatus>& status() const { return status_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  bool busy() const { return busy_; }

  // Each completes when done and never fails to its caller.
  QFuture<void> refresh();
  QFuture<void> setCloseToTray(bool value);
  QFuture<void> setStartup(bool value);
  QFuture<void> setStartMinimized(bool value);
  void dispose();

 signals:
  void changed();

 private:
  using Call = std::function<QFuture<WindowsDesktopStatus>(AndroidNotifications&)>;
  QFuture<void> run(Call call);

  NotificationTaskQueue& queue_;
  std::shared_ptr<AndroidNotifications> client_;
  std::optional<WindowsDesktopStatus> status_;
  std::optional<QString> errorText_;
  bool busy_ = false;
  bool alive_ = true;
};

// The preferences of the current workspace, kept while the handle lives
// (with the workspace's notification source), already refreshing; null
// while there is no notification source.
struct WindowsDesktopPreferencesHandle {
  std::shared_ptr<ForegroundNotificationsScope> notifications;
  std::shared_ptr<WindowsDesktopPreferences> preferences;
};
WindowsDesktopPreferencesHandle windowsDesktopPreferencesProvider(LocalNotifications& sources);

}  // namespace carvelo
