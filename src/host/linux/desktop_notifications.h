#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace carvelo::host {

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

// The one balloon, shown by the desktop's notification service. Qt's own
// tray messages cannot be taken back; this keeps the id the service gave, so
// that a withdrawal closes what is shown. Calls never wait for the service:
// a withdrawal asked before the id came closes the balloon once it comes.
class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  // `clicked` runs when the user clicks the shown balloon.
  DesktopNotifications(QDBusConnection connection, std::function<void()> clicked);

  // Shows the balloon in place of the one still shown; false when the
  // service cannot be reached.
  bool Show(const QString& title, const QString& text, int milliseconds);
  // Takes the balloon back; false when one may be shown and the service
  // cannot be reached.
  bool Withdraw();
  // The id of the balloon known to be shown, 0 for none.
  uint ShownId() const { return shownId_; }

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnNotificationClosed(uint id, uint reason);

 private:
  bool Close(uint id);

  QDBusConnection connection_;
  std::function<void()> clicked_;
  // The shown balloon's id; 0 when none is known to be shown.
  uint shownId_ = 0;
  // Balloons asked for, and how many of the first of them were withdrawn.
  uint64_t shows_ = 0;
  uint64_t withdrawnShows_ = 0;
  int pendingShows_ = 0;
};

}  // namespace carvelo::host
