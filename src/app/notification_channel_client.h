#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>

namespace carvelo {

// The desktop-integration channel to the host program, seen as JSON-shaped
// values (the codec's null, booleans, numbers, texts, lists and text-keyed
// maps). A null argument sends no arguments; an empty reply reads as null.
// Error replies, a missing handler and unreadable replies fail the future.
class NotificationChannel {
 public:
  virtual ~NotificationChannel() = default;
  virtual QFuture<Json> invokeMethod(const QString& method, const Json& arguments = nullptr) = 0;
};

// What the host says of notifications for the active workspace scope.
struct AndroidNotificationStatus {
  bool optedIn = false;
  bool allowed = false;

  // FormatError "Invalid Android notification status" unless both members
  // are booleans; other members are ignored.
  static AndroidNotificationStatus decode(const Json& reply);

  friend bool operator==(const AndroidNotificationStatus&, const AndroidNotificationStatus&) = default;
};

// The host's desktop preferences for this user and the active scope.
struct WindowsDesktopStatus {
  bool startMinimized = false;
  bool launchPreferencesAvailable = false;
  bool closeToTray = false;
  bool trayAvailable = false;
  bool startupConfigured = false;
  QString startupOsState;

  // FormatError "Invalid Windows desktop preferences" unless the five flags
  // are booleans, the startup state is known and backgroundScheduling is
  // exactly false.
  static WindowsDesktopStatus decode(const Json& reply);

  friend bool operator==(const WindowsDesktopStatus&, const WindowsDesktopStatus&) = default;
};

// The open alerts of a snapshot on its reference day, as event keys.
struct LocalNotificationEvents {
  QStringList expiry;
  QStringList stock;
  QStringList followup;
};

LocalNotificationEvents localNotificationEvents(const SnapshotPtr& snapshot);

// Lowercase hex SHA-256 of the compact JSON array: nothing readable of the
// business leaves the process.
QString notificationHash(const QStringList& texts);
// The host scope of a workspace: the hash of ["workspace", key].
QString notificationWorkspaceScope(const QString& workspaceKey);

// The client of the host's notification and preference methods. Every call
// is made from a task of the application-wide notification queue.
class AndroidNotifications {
 public:
  static inline const QString kPosted = QStringLiteral("posted");
  static inline const QString kUnchanged = QStringLiteral("unchanged");
  static inline const QString kDisabled = QStringLiteral("disabled");
  static inline const QString kBlocked = QStringLiteral("blocked");

  explicit AndroidNotifications(std::shared_ptr<NotificationChannel> channel);

  QFuture<AndroidNotificationStatus> status();
  QFuture<AndroidNotificationStatus> setEnabled(bool enabled);
  QFuture<void> clearVisible();
  // ArgumentError naming "workspace" for a blank key, before anything is
  // sent; the accepted reply text otherwise.
  QFuture<QString> publish(const SnapshotPtr& snapshot, const QString& workspaceKey);

  QFuture<void> activateScope(const QString& scope);
  QFuture<void> endSession();

  QFuture<WindowsDesktopStatus> desktopStatus();
  QFuture<WindowsDesktopStatus> setCloseToTray(bool enabled);
  QFuture<WindowsDesktopStatus> setStartup(bool enabled);
  QFuture<WindowsDesktopStatus> setStartMinimized(bool enabled);

  // The "publish" arguments for a snapshot: the scope and the sorted,
  // distinct event identities of each kind.
  static Json publishArguments(const SnapshotPtr& snapshot, const QString& workspaceKey);

 private:
  QFuture<WindowsDesktopStatus> desktopCall(const QString& method, const Json& arguments);
  QFuture<void> voidCall(const QString& method, const Json& arguments);

  std::shared_ptr<NotificationChannel> channel_;
};

}  // namespace carvelo
