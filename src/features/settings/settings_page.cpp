/*
 * Delays building the settings screen until an ancestor can supply its scope: attach() runs at
 * construction and after each change of parent.
 */
#include "features/settings/settings_page.h"

#include "app/ui/carvelo_app.h"

#include <QEvent>
#include <QVBoxLayout>

namespace carvelo {

SettingsPage::SettingsPage(SettingsScreenServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("settings-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  attach();
}

bool SettingsPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) attach();
  return QWidget::event(event);
}

void SettingsPage::attach() {
  // An existing screen is kept, so moving the page again neither rebuilds it nor gives it another
  // scope.
  if (screen_) return;
  for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* app = qobject_cast<CarveloApp*>(ancestor)) {
      screen_ = new DemoSettingsScreen(app->scope(), services_);
      layout()->addWidget(screen_);
      return;
    }
  }
}

}  // namespace carvelo
