#pragma once

#include "features/settings/settings_screen.h"

#include <QPointer>
#include <QWidget>

namespace carvelo {

// The "/settings" page as the route table builds it, before it knows its
// scope: the screen is made as soon as the page sits inside the app root.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(SettingsScreenServices services = {}, QWidget* parent = nullptr);

  // Null until the page has been placed inside the app root.
  DemoSettingsScreen* screen() const { return screen_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void attach();

  SettingsScreenServices services_;
  QPointer<DemoSettingsScreen> screen_;
};

}  // namespace carvelo
