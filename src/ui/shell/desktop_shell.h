#pragma once

#include "ui/shell/desktop_header.h"
#include "ui/shell/desktop_shell_layout.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class DesktopSidebar;

// The desktop frame around every page: the navigation sidebar and, to its
// right, the header above the page. It carries the app-wide navigation:
// destinations, history (buttons, Alt + arrows, mouse side buttons) and the
// global search (Ctrl + K).
class DesktopShell : public QWidget {
  Q_OBJECT

 public:
  DesktopShell(AppScope& scope, QWidget* page, const QString& location, DesktopShellServices services = {},
               QWidget* parent = nullptr);
  ~DesktopShell() override;

  // Replaces the page and the location; the frame's state stays.
  void setPage(QWidget* page, const QString& location);
  QWidget* page() const { return page_; }
  const QString& location() const { return location_; }

  DesktopFrameLayout frameLayout() const { return layout_; }
  DesktopHeader* header() const { return header_; }
  DesktopSidebar* sidebar() const { return sidebar_; }
  // The second sidebar of a compact frame while its drawer is open.
  DesktopSidebar* drawerSidebar() const { return drawerSidebar_; }
  bool isDrawerOpen() const { return drawer_ != nullptr; }
  void openDrawer();
  void closeDrawer();

  // The header's first button.
  void runMenuAction();
  // Back or forward through the navigation history; nothing without a target.
  void navigateHistory(bool forward);
  void openSearch();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void relayout();
  void orderTabs();
  void chooseDestination(const QString& path, bool fromDrawer);
  void retirePage(QWidget* page);

  struct SideButtonPress {
    quint64 timestamp = 0;
    QPointF globalPosition;
    Qt::MouseButtons buttons;
    friend bool operator==(const SideButtonPress&, const SideButtonPress&) = default;
  };

  AppScope& scope_;
  DesktopShellServices services_;
  std::optional<SideButtonPress> lastPress_;
  QString location_;
  std::optional<bool> collapsePreference_;
  DesktopFrameLayout layout_;
  bool laidOut_ = false;
  bool focusedOnce_ = false;
  QScrollArea* scroll_ = nullptr;
  QWidget* frame_ = nullptr;
  QHBoxLayout* frameRow_ = nullptr;
  DesktopSidebar* sidebar_ = nullptr;
  QWidget* workspace_ = nullptr;
  QVBoxLayout* workspaceColumn_ = nullptr;
  DesktopHeader* header_ = nullptr;
  QPointer<QWidget> page_;
  // Pages left, hidden, deleted once the window has painted the next one.
  QList<QPointer<QWidget>> retired_;
  QSpacerItem* pageFiller_ = nullptr;
  QWidget* drawer_ = nullptr;
  DesktopSidebar* drawerSidebar_ = nullptr;
};

}  // namespace carvelo
