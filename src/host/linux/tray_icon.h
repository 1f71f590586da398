#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace carvelo::host {

class DesktopNotifications;

// The notification-area icon with its menu and its one balloon, which the
// desktop's notification service shows.
class TrayIcon {
 public:
  struct Actions {
    std::function<void()> open;      // click, balloon click, "Open CARVELO"
    std::function<void()> minimize;  // "Minimize to taskbar"
    std::function<void()> exit;      // "Exit CARVELO"
  };

  TrayIcon(Actions actions, QIcon icon);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // (Re)adds the icon; false leaves it absent.
  bool Add();
  void Remove();
  bool IsPresent() const { return present_; }
  bool ShowBalloon(const QString& title, const QString& text);
  // False when a shown balloon could not be taken back.
  bool WithdrawBalloon();
  QMenu* Menu() const { return menu_.get(); }

 private:
  Actions actions_;
  QIcon image_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  // Made on the first balloon: until then nothing needs the session bus.
  std::unique_ptr<DesktopNotifications> notifications_;
  bool present_ = false;
};

}  // namespace carvelo::host
