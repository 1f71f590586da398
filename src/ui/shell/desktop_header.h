#pragma once

#include "ui/design_system/presentation.h"
#include "ui/shell/desktop_shell_layout.h"

#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace carvelo {

class AppScope;
class SyncStatusLabelSource;

// What the frame reaches beyond the shared state; tests replace them. Left
// empty: the scope's Windows device preferences dialog, and online.
struct DesktopShellServices {
  std::function<void(QWidget* context)> showWindowsDesktopSettings;
  std::function<bool()> offline;
};

// The bar above the page: menu, history, clinic, search, sync status,
// notifications and the profile menu. Which parts show depends on its width
// and the text scale.
class DesktopHeader : public PresentationAwareWidget {
  Q_OBJECT

 public:
  static inline const QString kSearchText = QStringLiteral("Search medicine, customer, invoice\u2026");

  DesktopHeader(AppScope& scope, const DesktopShellServices& services, QWidget* parent = nullptr);

  // The sidebar state as the frame decided it.
  void setCollapsed(bool collapsed, bool compact);
  QString clinicName() const { return clinicName_; }
  QMenu* profileMenu() const { return profileMenu_; }
  // Runs a profile entry by its value: "settings", "windows-preferences", "about".
  void choose(const QString& value);

 signals:
  void menuRequested();
  void searchRequested();
  void historyRequested(bool forward);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void presentationChanged() override;

 private:
  void applyLayout();
  void updateHistoryButtons();
  void updateClinic();
  void updateSyncStatus(const QString& text);
  void showAbout();

  AppScope& scope_;
  DesktopShellServices services_;
  QString clinicName_;
  QToolButton* menu_ = nullptr;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QWidget* clinic_ = nullptr;
  QLabel* clinicLabel_ = nullptr;
  QPushButton* search_ = nullptr;
  QLabel* shortcutHint_ = nullptr;
  QToolButton* syncText_ = nullptr;
  QToolButton* syncIcon_ = nullptr;
  QToolButton* profile_ = nullptr;
  QMenu* profileMenu_ = nullptr;
  SyncStatusLabelSource* syncStatus_ = nullptr;
};

}  // namespace carvelo
