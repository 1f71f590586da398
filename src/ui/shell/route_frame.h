#pragma once

#include "ui/shell/desktop_shell.h"
#include "ui/shell/mobile_shell.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace carvelo {

class AppScope;

// The frame route: puts every page into the desktop frame, or into the
// mobile frame under the mobile presentation. The frame stays across pages;
// a new page replaces (and deletes) the previous one.
class RouteFrame : public QWidget {
  Q_OBJECT

 public:
  explicit RouteFrame(AppScope& scope, DesktopShellServices desktopServices = {},
                      MobileShellServices mobileServices = {}, QWidget* parent = nullptr);

  // `location` is the full location text; the same page again only updates it.
  void showPage(QWidget* page, const QString& location);

  DesktopShell* desktopShell() const { return desktop_; }
  MobileShell* mobileShell() const { return mobile_; }

 private:
  AppScope& scope_;
  DesktopShellServices desktopServices_;
  MobileShellServices mobileServices_;
  QPointer<DesktopShell> desktop_;
  QPointer<MobileShell> mobile_;
};

}  // namespace carvelo
