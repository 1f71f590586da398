#pragma once

#include "ui/design_system/presentation.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QSpacerItem;
class QVBoxLayout;

namespace carvelo {

class AppScope;

// What the mobile frame shows beyond the shared state; tests replace it.
// Left empty: the notification switch of the scope's workspace.
struct MobileShellServices {
  std::function<QWidget*()> notificationSettingsTile;
};

// The phone-sized frame: app bar with brand, clinic, search and
// notifications; the page; a bottom bar of four places and "More"; a drawer
// with every destination; and fixed rules for going back.
class MobileShell : public PresentationAwareWidget {
  Q_OBJECT

 public:
  MobileShell(AppScope& scope, QWidget* page, const QString& path, std::optional<QString> location = std::nullopt,
              MobileShellServices services = {}, QWidget* parent = nullptr);

  // Replaces the page and the location; the frame stays.
  void setPage(QWidget* page, const QString& path, std::optional<QString> location = std::nullopt);
  QWidget* page() const { return page_; }

  bool isSecondary() const;
  QString backLocation() const;
  int selectedIndex() const;
  QToolButton* navigationButton(int index) const { return navigation_.value(index); }

  bool isDrawerOpen() const { return drawer_ != nullptr; }
  void openDrawer();
  void closeDrawer();
  // The platform's back gesture or key: false when it is left to the system
  // (on the dashboard).
  bool handleSystemBack();
  // The bottom bar's position pressed.
  void selectNavigation(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void presentationChanged() override;

 private:
  QWidget* appBar();
  QWidget* bottomBar();
  void refreshChrome();
  void updateClinic();

  AppScope& scope_;
  MobileShellServices services_;
  QString path_;
  std::optional<QString> location_;
  QString clinicName_;
  QVBoxLayout* column_ = nullptr;
  QToolButton* back_ = nullptr;
  QLabel* clinicLabel_ = nullptr;
  QList<QToolButton*> navigation_;
  QPointer<QWidget> page_;
  QSpacerItem* pageFiller_ = nullptr;
  QWidget* drawer_ = nullptr;
};

}  // namespace carvelo
