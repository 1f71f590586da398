#pragma once

#include "features/settings/desktop_preferences.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace carvelo {

class AppScope;

// The content of the preferences dialog: the notification switch, then the
// three desktop switches; an empty box without preferences.
class WindowsDesktopSettings : public QWidget {
  Q_OBJECT

 public:
  explicit WindowsDesktopSettings(WindowsDesktopPreferencesHandle handle, QWidget* parent = nullptr);

 private:
  QCheckBox* addSwitch(const QString& title, const QString& key, QLabel*& subtitle);
  void rebuild();

  WindowsDesktopPreferencesHandle handle_;
  QCheckBox* startMinimized_ = nullptr;
  QLabel* startMinimizedText_ = nullptr;
  QCheckBox* closeToTray_ = nullptr;
  QLabel* closeToTrayText_ = nullptr;
  QCheckBox* loginStartup_ = nullptr;
  QLabel* loginStartupText_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* recheck_ = nullptr;
};

// The dialog "Windows device preferences" ("Desktop device preferences"
// outside Windows) around the settings of the scope's workspace; not yet shown.
QDialog* createWindowsDesktopSettingsDialog(AppScope& scope, QWidget* context);
// Opens it modally and returns when "Done" closed it.
void showWindowsDesktopSettings(AppScope& scope, QWidget* context);

}  // namespace carvelo
