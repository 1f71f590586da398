/*
 * Frames a page for small screens, with an app bar above, a navigation bar below and a drawer laid
 * over both. The frame keeps the current path and location, and derives the back button, the lit
 * place and the back target from them. Presses do not change that state: they ask the router to go
 * somewhere, and the frame follows when setPage() is called with the new page and path. The bars
 * are built once and then only refreshed, while the drawer is built on each opening and destroyed
 * on closing.
 */
#include "ui/shell/mobile_shell.h"

#include "app/app_scope.h"
#include "app/local_notifications.h"
#include "app/navigation_history.h"
#include "features/shared/local_notification_settings_tile.h"
#include "ui/design_system/brand_logo.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/drawer_scrim.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"
#include "ui/shell/desktop_shell_layout.h"
#include "ui/shell/global_search.h"
#include "ui/shell/mobile_shell_navigation.h"

#include <QHBoxLayout>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace carvelo {
namespace {

struct NavigationPlace {
  QString label;
  QString icon;
  QString path;  // empty: opens the drawer
};

// The order is shared with mobileNavigationIndex(), which returns positions in this list; moving a
// place means changing both.
const QList<NavigationPlace>& navigationPlaces() {
  static const QList<NavigationPlace> places{
      {QStringLiteral("Home"), QStringLiteral("home"), QStringLiteral("/dashboard")},
      {QStringLiteral("Medicines"), QStringLiteral("medication_outlined"), QStringLiteral("/medicines")},
      {QStringLiteral("Sales"), QStringLiteral("receipt_long_outlined"), QStringLiteral("/sales")},
      {QStringLiteral("Alerts"), QStringLiteral("notifications_none"), QStringLiteral("/alerts")},
      {QStringLiteral("More"), QStringLiteral("grid_view"), QString()},
  };
  return places;
}

// The button has no parent yet; adding it to a bar's layout hands it over to that bar. The minimum
// size gives the 24 pixel icon a 48 pixel area to press.
QToolButton* barButton(const QString& objectName, const QString& icon, const QString& tip) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setIcon(lineIcon(icon, 24, Qt::white));
  button->setIconSize(QSize(24, 24));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  button->setMinimumSize(48, 48);
  return button;
}

}  // namespace

MobileShell::MobileShell(AppScope& scope, QWidget* page, const QString& path, std::optional<QString> location,
                         MobileShellServices services, QWidget* parent)
    : PresentationAwareWidget(parent),
      scope_(scope),
      services_(std::move(services)),
      path_(path),
      location_(std::move(location)) {
  setObjectName(QStringLiteral("mobile-shell"));
  // The touch conventions for everything under the frame.
  setStyleRole(this, StyleRole::touch);
  // The column holds the app bar, the filler and the bottom bar; setPage() later puts the page at
  // position 1, between the app bar and the filler.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(appBar());
  // Takes what a page of fixed height leaves, so the bars stay at the edges.
  pageFiller_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(pageFiller_);
  column_->addWidget(bottomBar());

  auto* systemBack = new QShortcut(QKeySequence(Qt::Key_Back), this);
  // The key works while the focus is on the frame or on a widget inside it, not in other windows.
  systemBack->setContext(Qt::WidgetWithChildrenShortcut);
  connect(systemBack, &QShortcut::activated, this, [this] { handleSystemBack(); });
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &MobileShell::updateClinic);

  // Both bars must exist by now, because setPage() ends in refreshChrome(), which uses the back
  // button and the navigation buttons without a null check.
  setPage(page, path, location_);
  updateClinic();
  refreshPresentation();
}

// Also sets back_ and clinicLabel_, which refreshChrome() and updateClinic() rely on.
QWidget* MobileShell::appBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("mobile-app-bar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  setStyleRole(bar, StyleRole::appBar);
  bar->setMinimumHeight(56);
  // With a fixed height, the bar takes no share of spare height, which is left to the page or the
  // filler.
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(0);

  back_ = barButton(QStringLiteral("mobile-back"), QStringLiteral("arrow_back"), QStringLiteral("Back"));
  // Straight to the back target, not through the history.
  connect(back_, &QToolButton::clicked, this, [this] { scope_.routerProvider().go(backLocation()); });
  row->addWidget(back_);
  row->addSpacing(8);
  row->addWidget(brandLogo(32));
  row->addSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  auto* name = new QLabel(QStringLiteral("CARVELO"));
  applyTextStyle(name, TextStyle{18, 700, 0, 0, false, Qt::white});
  clinicLabel_ = new QLabel;
  clinicLabel_->setObjectName(QStringLiteral("mobile-clinic-name"));
  clinicLabel_->setMinimumWidth(0);
  // The label ignores its text's own width, so a long clinic name cannot widen the bar;
  // updateClinic() cuts the text to the room there is.
  clinicLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  applyTextStyle(clinicLabel_, TextStyle{11, 400, 0, 0, false, Qt::white});
  titles->addWidget(name);
  titles->addWidget(clinicLabel_);
  row->addLayout(titles, 1);

  QToolButton* search =
      barButton(QStringLiteral("mobile-search"), QStringLiteral("search"), QStringLiteral("Search CARVELO"));
  connect(search, &QToolButton::clicked, this, [this] { openGlobalSearch(this, scope_); });
  QToolButton* alerts = barButton(QStringLiteral("mobile-notifications"), QStringLiteral("notifications_none"),
                                  QStringLiteral("Notifications"));
  connect(alerts, &QToolButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/alerts")); });
  row->addWidget(search);
  row->addWidget(alerts);
  return bar;
}

QWidget* MobileShell::bottomBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("mobile-navigation-bar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  setStyleRole(bar, StyleRole::tabBar);
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 4);
  const QList<NavigationPlace>& places = navigationPlaces();
  for (int i = 0; i < places.size(); ++i) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("mobile-nav-") + places.at(i).label.toLower());
    // A press toggles a checkable button by itself, so selectNavigation() has to set the checks
    // back to match the path.
    button->setCheckable(true);
    // The visible text is emptied when labels are hidden, so the name for assistive tools is set
    // separately.
    button->setAccessibleName(places.at(i).label);
    button->setIconSize(QSize(24, 24));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setMinimumHeight(56);
    connect(button, &QToolButton::clicked, this, [this, i] { selectNavigation(i); });
    navigation_.append(button);
    row->addWidget(button);
  }
  return bar;
}

// The page becomes a child of the frame, and the one it replaces is deleted. Passing the same page
// again keeps the widget and updates just the path, the location and the bars.
void MobileShell::setPage(QWidget* page, const QString& path, std::optional<QString> location) {
  path_ = path;
  location_ = std::move(location);
  if (page != page_) {
    if (page_) {
      column_->removeWidget(page_);
      // Hidden, it is out of sight and skipped by Tab until its deletion;
      // taken from its parent, every widget of it would be styled anew first.
      page_->hide();
      // Deletion waits for the event loop, since the call may come from a signal of a widget
      // inside the old page.
      page_->deleteLater();
    }
    page_ = page;
    if (page_) {
      column_->insertWidget(1, page_);
      // A page that cannot grow leaves the rest of the height to the filler.
      const bool grows = page_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
      // Just one of the two takes the spare height: for a page with a fixed height the filler
      // expands and keeps the bottom bar at the edge, for a growing page it stays at zero.
      pageFiller_->changeSize(0, 0, QSizePolicy::Minimum, grows ? QSizePolicy::Minimum : QSizePolicy::Expanding);
      // A layout does not notice changeSize() on a spacer by itself, so it has to be told to
      // compute its sizes again.
      column_->invalidate();
    }
  }
  refreshChrome();
}

// These three compute their answer from the path, and the first two also from the location, as
// last given to setPage(); nothing is cached that could go stale.
bool MobileShell::isSecondary() const { return isSecondaryPage(path_, location_); }
QString MobileShell::backLocation() const { return mobileBackLocation(path_, location_); }
int MobileShell::selectedIndex() const { return mobileNavigationIndex(path_); }

void MobileShell::refreshChrome() {
  back_->setVisible(isSecondary());
  // Position 4, "More", is lit for every page that has no place of its own in the bar.
  const int selected = selectedIndex();
  const bool allLabels = showsAllNavigationLabels(textScale());
  const QList<NavigationPlace>& places = navigationPlaces();
  for (int i = 0; i < navigation_.size(); ++i) {
    QToolButton* button = navigation_.at(i);
    const bool on = i == selected;
    button->setChecked(on);
    QString icon = places.at(i).icon;
    if (i == 0 && on) icon = QStringLiteral("home");
    button->setIcon(lineIcon(icon, 24, QColor::fromRgba(on ? colors::secondary : colors::muted)));
    // The selected place keeps its label even when a large text scale hides the others.
    const bool labelled = allLabels || on;
    button->setText(labelled ? places.at(i).label : QString());
    button->setToolButtonStyle(labelled ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  }
}

void MobileShell::updateClinic() {
  // The full name is kept apart from the label's shortened text, so a wider frame can show more of
  // it again.
  clinicName_ = clinicNameOf(scope_.dashboardProvider().value(), scope_.environmentProvider());
  // One line, shortened with an ellipsis.
  const int room = std::max(0, clinicLabel_->width());
  clinicLabel_->setText(room > 0 ? clinicLabel_->fontMetrics().elidedText(clinicName_, Qt::ElideRight, room)
                                 : clinicName_);
}

void MobileShell::selectNavigation(int index) {
  refreshChrome();  // the selection follows the path, not the press
  // The reference keeps the temporary place returned by value() alive until the end of the
  // function. An index outside the list yields an empty place, which is handled like "More".
  const QString& path = navigationPlaces().value(index).path;
  if (path.isEmpty()) {
    openDrawer();
    return;
  }
  scope_.routerProvider().go(path);
}

void MobileShell::openDrawer() {
  if (drawer_) return;
  // The drawer is a child of the frame but not part of its column, so it covers the bars and the
  // page, and its geometry has to be set by hand.
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("mobile-drawer"));
  auto* row = new QHBoxLayout(drawer_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("mobile-drawer-list"));
  list->setAttribute(Qt::WA_StyledBackground);
  setStyleRole(list, StyleRole::drawerList);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 16, 0, 16);
  rows->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("CARVELO"));
  applyTextStyle(title, TextStyle{18, 700, 0, 0, false, QColor::fromRgba(0xFF0D1C2E)});
  auto* provenance = new QLabel(scope_.environmentProvider().provenanceLabel());
  provenance->setObjectName(QStringLiteral("mobile-drawer-provenance"));
  applyTextStyle(provenance, textStyle(TextRole::bodySmall));
  title->setContentsMargins(16, 0, 16, 0);
  provenance->setContentsMargins(16, 0, 16, 12);
  rows->addWidget(title);
  rows->addWidget(provenance);
  rows->addWidget(
      services_.notificationSettingsTile
          ? services_.notificationSettingsTile()
          : new LocalNotificationSettingsTile(LocalNotifications::of(scope_).foregroundNotificationsProvider()));
  // The entries are read on each opening, so they show the destinations and the selected page of
  // that moment.
  for (const Destination& destination : scope_.navigationDestinationsProvider()) {
    auto* entry = new QToolButton;
    entry->setObjectName(QStringLiteral("mobile-drawer-") + destination.path);
    entry->setCheckable(true);
    entry->setChecked(isDestinationSelected(path_, destination.path));
    // Buttons read a single & as the mark of a shortcut letter; doubled, it is displayed as one &.
    entry->setText(QString(destination.label).replace(QLatin1Char('&'), QLatin1String("&&")));
    entry->setIcon(lineIcon(destination.icon, 22, QColor::fromRgba(colors::primary)));
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setMinimumHeight(48);
    // The press comes long after this loop has ended, so the lambda needs its own copy of the
    // path.
    const QString target = destination.path;
    connect(entry, &QToolButton::clicked, this, [this, target] {
      closeDrawer();
      scope_.routerProvider().go(target);
    });
    rows->addWidget(entry);
  }
  rows->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(list);
  // In a frame 360 wide the list takes 304 and leaves 56 to the scrim; in one of 304 or less the
  // list fills the width.
  scroll->setFixedWidth(std::min(width(), 304));

  QPushButton* scrim = makeDrawerScrim(QStringLiteral("mobile-drawer-scrim"));
  connect(scrim, &QPushButton::clicked, this, &MobileShell::closeDrawer);
  row->addWidget(scroll);
  row->addWidget(scrim, 1);
  drawer_->setGeometry(rect());
  // A child added to a window already on screen stays hidden until shown, and raising it puts it
  // above the bars and the page.
  drawer_->show();
  drawer_->raise();
}

void MobileShell::closeDrawer() {
  if (!drawer_) return;
  drawer_->hide();
  drawer_->deleteLater();  // it may be the sender of what closes it
  // Cleared at once, so isDrawerOpen() is right immediately and a new drawer can be opened before
  // the old one is deleted.
  drawer_ = nullptr;
}

bool MobileShell::handleSystemBack() {
  if (path_ == QLatin1String("/dashboard")) return false;
  if (drawer_) {
    closeDrawer();
    return true;
  }
  // When the history takes no step, the back target of the current page is used instead, so the
  // press still leads somewhere.
  if (!navigateHistory(scope_.routerProvider(), scope_.navigationHistoryProvider(), false)) {
    scope_.routerProvider().go(backLocation());
  }
  return true;
}

void MobileShell::resizeEvent(QResizeEvent* event) {
  PresentationAwareWidget::resizeEvent(event);
  // No layout manages the drawer, so it has to follow the frame's size here.
  if (drawer_) drawer_->setGeometry(rect());
  updateClinic();
}

void MobileShell::presentationChanged() {
  // back_ is null until the app bar is built; a change arriving earlier is skipped, and the
  // constructor refreshes the bars itself.
  if (back_) refreshChrome();
}

}  // namespace carvelo
