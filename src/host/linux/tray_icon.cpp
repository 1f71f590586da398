#include "linux/tray_icon.h"

#include "linux/program_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

namespace carvelo::host {
namespace {

// Balloons are not withdrawn by Qt; they leave on their own after this.
constexpr int kBalloonMilliseconds = 10000;

}  // namespace

TrayIcon::TrayIcon(Actions actions) : actions_(std::move(actions)) {
  menu_ = std::make_unique<QMenu>();
  QObject::connect(menu_->addAction(QStringLiteral("Open CARVELO")), &QAction::triggered,
                   [this] { actions_.open(); });
  QObject::connect(menu_->addAction(QStringLiteral("Minimize to taskbar")), &QAction::triggered,
                   [this] { actions_.minimize(); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("Exit CARVELO")), &QAction::triggered,
                   [this] { actions_.exit(); });
}

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add() {
  present_ = false;
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(ProgramIcon());
    icon_->setToolTip(QStringLiteral("CARVELO"));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::Trigger ||
                           reason == QSystemTrayIcon::DoubleClick) {
                         actions_.open();
                       }
                     });
    QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, [this] { actions_.open(); });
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
  if (icon_) icon_->hide();
  present_ = false;
}

bool TrayIcon::ShowBalloon(const QString& title, const QString& text) {
  if (!present_ || !QSystemTrayIcon::supportsMessages()) return false;
  icon_->showMessage(title, text, QSystemTrayIcon::Information, kBalloonMilliseconds);
  return true;
}

bool TrayIcon::WithdrawBalloon() {
  // Qt has no call that takes a shown message back; it times out by itself.
  return true;
}

}  // namespace carvelo::host
