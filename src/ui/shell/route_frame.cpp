#include "ui/shell/route_frame.h"

#include "app/location.h"
#include "ui/design_system/presentation.h"

#include <QVBoxLayout>

namespace carvelo {

RouteFrame::RouteFrame(AppScope& scope, DesktopShellServices desktopServices, MobileShellServices mobileServices,
                       QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      desktopServices_(std::move(desktopServices)),
      mobileServices_(std::move(mobileServices)) {
  setObjectName(QStringLiteral("route-frame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void RouteFrame::showPage(QWidget* page, const QString& location) {
  const QString path = parseLocation(location).path;
  // The presentation is read when the page is built, as the pages do.
  const bool mobile = CarveloPresentation::mobileOf(this);
  QWidget* stale = mobile ? static_cast<QWidget*>(desktop_) : static_cast<QWidget*>(mobile_);
  if (stale) {
    // The page moves into the other frame; the old frame goes without it.
    layout()->removeWidget(stale);
    stale->hide();
    stale->deleteLater();
  }
  if (mobile) {
    if (mobile_) {
      mobile_->setPage(page, path, location);
    } else {
      mobile_ = new MobileShell(scope_, page, path, location, mobileServices_);
      layout()->addWidget(mobile_);
    }
  } else {
    if (desktop_) {
      desktop_->setPage(page, path);
    } else {
      desktop_ = new DesktopShell(scope_, page, path, desktopServices_);
      layout()->addWidget(desktop_);
    }
  }
}

}  // namespace carvelo
