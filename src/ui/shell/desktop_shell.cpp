#include "ui/shell/desktop_shell.h"

#include "app/app_scope.h"
#include "app/navigation_history.h"
#include "ui/design_system/drawer_scrim.h"
#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/tab_order.h"
#include "ui/shell/desktop_sidebar.h"
#include "ui/shell/global_search.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace carvelo {

DesktopShell::DesktopShell(AppScope& scope, QWidget* page, const QString& location, DesktopShellServices services,
                           QWidget* parent)
    : QWidget(parent), scope_(scope), services_(std::move(services)), location_(location) {
  setObjectName(QStringLiteral("desktop-shell"));
  // Takes the focus for its shortcuts but is skipped by focus traversal.
  setFocusPolicy(Qt::NoFocus);

  frame_ = new QWidget;
  frame_->setObjectName(QStringLiteral("desktop-frame"));
  frameRow_ = new QHBoxLayout(frame_);
  frameRow_->setContentsMargins(0, 0, 0, 0);
  frameRow_->setSpacing(0);

  workspace_ = new QWidget;
  workspace_->setObjectName(QStringLiteral("desktop-workspace"));
  workspaceColumn_ = new QVBoxLayout(workspace_);
  workspaceColumn_->setContentsMargins(0, 0, 0, 0);
  workspaceColumn_->setSpacing(0);
  header_ = new DesktopHeader(scope_, services_);
  connect(header_, &DesktopHeader::menuRequested, this, &DesktopShell::runMenuAction);
  connect(header_, &DesktopHeader::searchRequested, this, &DesktopShell::openSearch);
  connect(header_, &DesktopHeader::historyRequested, this, &DesktopShell::navigateHistory);
  workspaceColumn_->addWidget(header_);
  // Takes what a page of fixed height leaves, so the header stays on top.
  pageFiller_ = new QSpacerItem(0, 0);
  workspaceColumn_->addSpacerItem(pageFiller_);
  frameRow_->addWidget(workspace_, 1);

  scroll_ = new PageScrollArea;
  scroll_->setObjectName(QStringLiteral("desktop-shell-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(frame_);
  // It scrolls only a window narrower than the frame; Tab skips it.
  scroll_->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);

  auto shortcut = [this](QKeySequence keys, auto action) {
    auto* s = new QShortcut(keys, this);
    s->setContext(Qt::WidgetWithChildrenShortcut);
    s->setAutoRepeat(true);
    connect(s, &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), [this] { openSearch(); });
  shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { navigateHistory(false); });
  shortcut(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { navigateHistory(true); });
  // Side buttons are seen wherever the pointer is, without taking the press
  // from the widget under it.
  qApp->installEventFilter(this);

  setPage(page, location);
  relayout();
}

DesktopShell::~DesktopShell() { qApp->removeEventFilter(this); }

void DesktopShell::setPage(QWidget* page, const QString& location) {
  location_ = location;
  bool focusFollows = false;
  if (page != page_) {
    if (page_) {
      // A focus left in the outgoing page would move on to whatever comes
      // next in Tab order once the page hides; the shell keeps it until
      // the incoming page is in place.
      focusFollows = page_->isAncestorOf(QApplication::focusWidget());
      if (focusFollows) setFocus(Qt::OtherFocusReason);
      workspaceColumn_->removeWidget(page_);
      retirePage(page_);
    }
    page_ = page;
    if (page_) {
      workspaceColumn_->insertWidget(1, page_);
      // A page that cannot grow leaves the rest of the height to the filler.
      const bool grows = page_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
      pageFiller_->changeSize(0, 0, QSizePolicy::Minimum, grows ? QSizePolicy::Minimum : QSizePolicy::Expanding);
      workspaceColumn_->invalidate();
    }
  }
  if (sidebar_) sidebar_->setLocation(location_);
  if (drawerSidebar_) drawerSidebar_->setLocation(location_);
  orderTabs();
  // Whoever went there from the page (a row opened, a link followed) is on
  // the new page now: it holds the focus and the next Tab enters it.
  if (focusFollows && page_) page_->setFocus(Qt::OtherFocusReason);
}

void DesktopShell::retirePage(QWidget* page) {
  // Hidden, it is out of sight and skipped by Tab until its deletion;
  // taken from its parent, every widget of it would be styled anew first.
  page->hide();
  if (!isVisible()) {
    page->deleteLater();
    return;
  }
  // The user waits for the next page painted, not for this one taken down:
  // it goes once the window has painted (see eventFilter).
  retired_.append(page);
}

bool DesktopShell::focusNextPrevChild(bool next) {
  // A control of the page disabled or hidden while it has the focus (a
  // button waiting on its save, a form giving way to its result) leaves it
  // to the page, not to the control after the page, the sidebar's first.
  QWidget* focused = QApplication::focusWidget();
  if (page_ && focused && focused != page_ && page_->isAncestorOf(focused) &&
      (!focused->isEnabled() || !focused->isVisible())) {
    page_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // A page holding the focus itself is not in the Tab chain: Tab goes to
  // its first control, Backtab to what stands before that.
  if (page_ && focused == page_) {
    if (QWidget* first = firstTabStop(page_)) {
      first->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      if (next) return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void DesktopShell::orderTabs() {
  // As on screen: the sidebar, the header left to right, then the page;
  // the shell holds the focus at start, so the first Tab enters the sidebar.
  // Qt links only focusable widgets, so the shell is one for the moment.
  setFocusPolicy(Qt::TabFocus);
  orderTabChain({sidebar_, header_, page_}, this);
  setFocusPolicy(Qt::NoFocus);
}

void DesktopShell::relayout() {
  const DesktopFrameLayout next = desktopFrameLayout(width(), collapsePreference_);
  if (!laidOut_ || next.collapsed != layout_.collapsed) {
    if (sidebar_) {
      frameRow_->removeWidget(sidebar_);
      // Out of sight and out of the Tab chain at once: a deletion asked for
      // before the event loop runs waits until it ends.
      sidebar_->hide();
      sidebar_->setParent(nullptr);
      sidebar_->deleteLater();
    }
    sidebar_ = new DesktopSidebar(scope_.navigationDestinationsProvider(), scope_.environmentProvider(), location_,
                                  next.collapsed, false);
    connect(sidebar_, &DesktopSidebar::destinationChosen, this, &DesktopShell::chooseDestination);
    frameRow_->insertWidget(0, sidebar_);
    // The key the frame names its sidebar by.
    sidebar_->setObjectName(QStringLiteral("desktop-navigation"));
  }
  sidebar_->setFixedWidth(next.sidebarWidth);
  frame_->setMinimumWidth(next.frameWidth);
  scroll_->setHorizontalScrollBarPolicy(next.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  header_->setCollapsed(next.collapsed, next.compact);
  layout_ = next;
  laidOut_ = true;
  orderTabs();
  if (!layout_.compact) closeDrawer();
  if (drawer_) drawer_->setGeometry(rect());
}

void DesktopShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void DesktopShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (focusedOnce_) return;
  focusedOnce_ = true;
  setFocus(Qt::OtherFocusReason);
}

void DesktopShell::runMenuAction() {
  if (layout_.compact) {
    openDrawer();
    return;
  }
  collapsePreference_ = !layout_.collapsed;
  relayout();
}

void DesktopShell::openDrawer() {
  if (drawer_ || !layout_.compact) return;
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("desktop-drawer"));
  auto* row = new QHBoxLayout(drawer_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  drawerSidebar_ =
      new DesktopSidebar(scope_.navigationDestinationsProvider(), scope_.environmentProvider(), location_, false, true);
  drawerSidebar_->setFixedWidth(layout_.drawerWidth);
  connect(drawerSidebar_, &DesktopSidebar::destinationChosen, this, &DesktopShell::chooseDestination);
  QPushButton* scrim = makeDrawerScrim(QStringLiteral("desktop-drawer-scrim"));
  connect(scrim, &QPushButton::clicked, this, &DesktopShell::closeDrawer);
  row->addWidget(drawerSidebar_);
  row->addWidget(scrim, 1);
  drawer_->setGeometry(rect());
  drawer_->show();
  drawer_->raise();
}

void DesktopShell::closeDrawer() {
  if (!drawer_) return;
  drawer_->hide();
  // The drawer may be the sender of what closes it.
  drawer_->deleteLater();
  drawer_ = nullptr;
  drawerSidebar_ = nullptr;
}

void DesktopShell::chooseDestination(const QString& path, bool fromDrawer) {
  if (fromDrawer) closeDrawer();
  scope_.routerProvider().go(path);
}

void DesktopShell::navigateHistory(bool forward) {
  carvelo::navigateHistory(scope_.routerProvider(), scope_.navigationHistoryProvider(), forward);
}

void DesktopShell::openSearch() { openGlobalSearch(this, scope_); }

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::UpdateRequest && !retired_.isEmpty() && watched == window()) {
    // Posted now, the deletions run after this paint.
    for (const QPointer<QWidget>& page : std::as_const(retired_)) {
      if (page) page->deleteLater();
    }
    retired_.clear();
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget != this && !isAncestorOf(widget)) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointingDevice* device = mouse->pointingDevice();
  if (device && device->type() != QInputDevice::DeviceType::Mouse) return false;
  // A press not taken travels up through the parents; act only where it
  // was first delivered: on the innermost widget under the pointer, and
  // once per press.
  if (widget->childAt(mouse->position().toPoint())) return false;
  const SideButtonPress press{mouse->timestamp(), mouse->globalPosition(), mouse->buttons()};
  if (lastPress_ && *lastPress_ == press) return false;
  lastPress_ = press;
  const Qt::MouseButtons buttons = mouse->buttons();
  if (buttons & Qt::BackButton) {
    navigateHistory(false);
  } else if (buttons & Qt::ForwardButton) {
    navigateHistory(true);
  }
  return false;
}

}  // namespace carvelo
