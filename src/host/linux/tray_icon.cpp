/*
 * Keeps a tray icon with its menu and balloon, and turns clicks into the callbacks given at
 * construction. Construction builds only the menu; Add creates and shows the icon, and balloons
 * are refused until it has succeeded. The first balloon creates the notification object, which is
 * then kept for later ones.
 */
#include "linux/tray_icon.h"

#include "linux/desktop_notifications.h"

#include <QDBusConnection>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

namespace carvelo::host {
namespace {

// A balloon not withdrawn leaves on its own after this.
constexpr int kBalloonMilliseconds = 10000;

}  // namespace

TrayIcon::TrayIcon(Actions actions, QIcon icon) : actions_(std::move(actions)), image_(std::move(icon)) {
  menu_ = std::make_unique<QMenu>();
  QObject::connect(menu_->addAction(QStringLiteral("Open CARVELO")), &QAction::triggered, [this] { actions_.open(); });
  QObject::connect(menu_->addAction(QStringLiteral("Minimize to taskbar")), &QAction::triggered,
                   [this] { actions_.minimize(); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("Exit CARVELO")), &QAction::triggered, [this] { actions_.exit(); });
}

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add() {
  present_ = false;
  // Built once, so a repeated Add connects no second click handler and only checks and shows the
  // icon again.
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(image_);
    icon_->setToolTip(QStringLiteral("CARVELO"));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      // Other reasons are ignored; a context click, for instance, belongs to the menu and must not
      // open the window too.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        actions_.open();
      }
    });
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fputs("CARVELO: tray icon unavailable.\n", stderr);
    return false;
  }
  icon_->show();
  present_ = icon_->isVisible();
  return present_;
}

void TrayIcon::Remove() {
  // The balloon belongs to the icon and goes with it.
  WithdrawBalloon();
  // Hidden but not destroyed, so a later Add can show the same icon again.
  if (icon_) icon_->hide();
  present_ = false;
}

bool TrayIcon::ShowBalloon(const QString& title, const QString& text) {
  if (!present_) return false;
  if (!notifications_) {
    notifications_ = std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus(), [this] { actions_.open(); });
  }
  return notifications_->Show(title, text, kBalloonMilliseconds);
}

// With no notification object no balloon was ever shown, which counts as success.
bool TrayIcon::WithdrawBalloon() { return !notifications_ || notifications_->Withdraw(); }

}  // namespace carvelo::host
