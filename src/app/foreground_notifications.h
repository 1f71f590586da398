#pragma once

#include "app/foreground_notification_queue.h"
#include "app/notification_channel_client.h"
#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class DemoRepository;

// The per-workspace notification source: while the app is in the foreground
// it tells the host which alerts are open, as hashed identities, when the
// user opted in and the host allows it, and otherwise withdraws a visible
// balloon. Generations, not locks, drop work that went stale while queued.
// UI thread only.
class ForegroundNotifications : public QObject {
  Q_OBJECT

 public:
  static inline const QString kUnavailableText =
      QStringLiteral("Local notifications unavailable. In-app alerts still work.");
  static inline const QString kChangeFailedText = QStringLiteral("Could not change local notifications. Please retry.");

  ForegroundNotifications(NotificationTaskQueue& queue, std::shared_ptr<AndroidNotifications> client,
                          QString workspaceKey, QObject* parent = nullptr);

  bool alive() const { return alive_; }
  bool foreground() const { return foreground_; }
  bool busy() const { return busy_; }
  const std::optional<AndroidNotificationStatus>& lastStatus() const { return lastStatus_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const SnapshotPtr& snapshot() const { return snapshot_; }

  void setForeground(bool value);
  void refresh();
  // Null while the dashboard loads, after an error or before a first value.
  void updateSnapshot(SnapshotPtr snapshot);
  // Completes once the change and its follow-up are done; ignored unless
  // alive, in the foreground and idle.
  QFuture<void> setEnabled(bool value);
  // Withdraws a visible balloon and lets go of every observer.
  void dispose();

 signals:
  void changed();

 private:
  bool current(std::uint64_t generation) const;
  void run(std::uint64_t generation, std::function<QFuture<void>()> task);
  QFuture<void> publish(std::uint64_t generation, SnapshotPtr snapshot);
  void storeStatus(const AndroidNotificationStatus& status);

  NotificationTaskQueue& queue_;
  std::shared_ptr<AndroidNotifications> client_;
  QString workspaceKey_;
  bool alive_ = true;
  bool foreground_ = false;
  bool busy_ = false;
  std::uint64_t generation_ = 0;
  std::optional<AndroidNotificationStatus> lastStatus_;
  std::optional<QString> errorText_;
  SnapshotPtr snapshot_;
};

// Compact JSON of [mode name, shop id, actor id, database path or "demo"];
// only a workspace database repository contributes its workspace and path.
QString notificationWorkspaceKey(const QString& modeName, const DemoRepository* repository);

// The state source's value for one workspace: activates the host scope
// first, owns the notification source, and on disposal withdraws the
// balloon and ends the host session. Every step goes through the queue.
class ForegroundNotificationsScope {
 public:
  ForegroundNotificationsScope(NotificationTaskQueue& queue, std::shared_ptr<AndroidNotifications> client,
                               QString workspaceKey);
  ~ForegroundNotificationsScope();
  ForegroundNotificationsScope(const ForegroundNotificationsScope&) = delete;
  ForegroundNotificationsScope& operator=(const ForegroundNotificationsScope&) = delete;

  ForegroundNotifications& notifications() const { return *notifications_; }
  void dispose();

 private:
  NotificationTaskQueue& queue_;
  std::shared_ptr<AndroidNotifications> client_;
  std::shared_ptr<bool> disposed_;
  std::unique_ptr<ForegroundNotifications> notifications_;
};

}  // namespace carvelo
