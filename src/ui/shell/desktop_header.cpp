/*
 * Builds a bar 56 pixels high and keeps it in step with the application scope. Menu, history and
 * search clicks leave as signals for the owner to act on, while the sync and notification buttons
 * go straight to the router. Changes of history, dashboard and sync text come in through signals,
 * and each refreshes its own part; the constructor runs the same update methods once at its end,
 * so the bar starts out filled. A new width or text scale ends in applyLayout(), which shows or
 * hides parts that already exist.
 */
#include "ui/shell/desktop_header.h"

#include "ui/shell/licence_notices.h"

#include "app/app_scope.h"
#include "app/local_notifications.h"
#include "core/formatting/host_wording.h"
#include "features/settings/desktop_preferences_dialog.h"
#include "ui/design_system/blank_pixmap.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"
#include "ui/shell/sync_status_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace carvelo {
namespace {

const QColor kIconColor = QColor::fromRgba(colors::primary);

// The button is returned without a parent; adding it to the bar's row gives it one, and with that
// an owner. An empty tip is for buttons whose tooltip a later update sets.
QToolButton* iconButton(const QString& objectName, const QString& icon, int size, const QString& tip) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setIcon(lineIcon(icon, size, kIconColor));
  button->setIconSize(QSize(size, size));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  button->setMinimumSize(40, 40);
  return button;
}

QPixmap avatar(const QString& initials) {
  QPixmap pixmap = blankPixmap(30);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(colors::secondary));
  painter.drawEllipse(QRectF(0, 0, 30, 30));
  // Text is drawn with the pen, which was switched off so that the disc has no outline.
  painter.setPen(Qt::white);
  painter.setFont(carveloFont(11, 600));
  painter.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, initials);
  return pixmap;
}

}  // namespace

// The scope is kept by reference and must outlive the bar. The services are copied, so filling in
// the missing dialog function below leaves the caller's struct as it was.
DesktopHeader::DesktopHeader(AppScope& scope, const DesktopShellServices& services, QWidget* parent)
    : PresentationAwareWidget(parent), scope_(scope), services_(services) {
  if (!services_.showWindowsDesktopSettings) {
    services_.showWindowsDesktopSettings = [&scope](QWidget* context) { showWindowsDesktopSettings(scope, context); };
  }
  setObjectName(QStringLiteral("desktop-header"));
  setFixedHeight(56);
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground);
  setStyleRole(this, StyleRole::headerBar);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);

  menu_ = iconButton(QStringLiteral("desktop-menu"), QStringLiteral("menu"), 22, QString());
  connect(menu_, &QToolButton::clicked, this, &DesktopHeader::menuRequested);
  row->addWidget(menu_);

  back_ = iconButton(QStringLiteral("history-back"), QStringLiteral("arrow_back"), 20,
                     QStringLiteral("Back (Alt + \u2190)"));
  forward_ = iconButton(QStringLiteral("history-forward"), QStringLiteral("arrow_forward"), 20,
                        QStringLiteral("Forward (Alt + \u2192)"));
  connect(back_, &QToolButton::clicked, this, [this] { emit historyRequested(false); });
  connect(forward_, &QToolButton::clicked, this, [this] { emit historyRequested(true); });
  row->addWidget(back_);
  row->addWidget(forward_);
  connect(&scope_.navigationHistoryProvider(), &NavigationHistory::changed, this, &DesktopHeader::updateHistoryButtons);

  clinic_ = new QWidget;
  clinic_->setObjectName(QStringLiteral("desktop-clinic"));
  auto* clinicRow = new QHBoxLayout(clinic_);
  clinicRow->setContentsMargins(0, 0, 16, 0);
  clinicRow->setSpacing(8);
  auto* pharmacy = new QLabel;
  pharmacy->setPixmap(
      lineIcon(QStringLiteral("local_pharmacy"), 19, QColor::fromRgba(colors::secondary)).pixmap(19, 19));
  clinicLabel_ = new QLabel;
  clinicLabel_->setObjectName(QStringLiteral("desktop-clinic-name"));
  applyTextStyle(clinicLabel_, TextStyle{12, 600, 0, 0, false, QColor::fromRgba(colors::ink)});
  clinicLabel_->setMaximumWidth(180);
  clinicRow->addWidget(pharmacy);
  clinicRow->addWidget(clinicLabel_);
  row->addSpacing(4);
  row->addWidget(clinic_);
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &DesktopHeader::updateClinic);

  search_ = new QPushButton;
  search_->setObjectName(QStringLiteral("global-search-button"));
  search_->setToolTip(kSearchText + QStringLiteral(" (Ctrl + K)"));
  search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  search_->setMinimumWidth(0);
  search_->setMinimumHeight(36);
  setStyleRole(search_, StyleRole::searchField);
  auto* searchRow = new QHBoxLayout(search_);
  searchRow->setContentsMargins(10, 0, 10, 0);
  searchRow->setSpacing(8);
  auto* searchIcon = new QLabel;
  searchIcon->setPixmap(lineIcon(QStringLiteral("search"), 18, QColor::fromRgba(colors::muted)).pixmap(18, 18));
  auto* searchText = new QLabel(kSearchText);
  searchText->setObjectName(QStringLiteral("global-search-button-text"));
  searchText->setMinimumWidth(0);
  applyTextStyle(searchText, TextStyle{12, 400, 0, 0, false, QColor::fromRgba(colors::muted)});
  shortcutHint_ = new QLabel(QStringLiteral("Ctrl + K"));
  shortcutHint_->setObjectName(QStringLiteral("global-search-shortcut"));
  applyTextStyle(shortcutHint_, TextStyle{10, 400, 0, 0, false, QColor::fromRgba(colors::muted)});
  // The labels lie on top of the button. Transparent to the mouse, they let its events go straight
  // to the button, so the whole field reacts as one.
  for (QLabel* label : {searchIcon, searchText, shortcutHint_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  searchRow->addWidget(searchIcon);
  searchRow->addWidget(searchText, 1);
  searchRow->addWidget(shortcutHint_);
  connect(search_, &QPushButton::clicked, this, &DesktopHeader::searchRequested);
  // This is the only item in the row with a stretch, so it takes up the width that hidden parts
  // give back.
  row->addWidget(search_, 1);
  row->addSpacing(8);

  const bool demo = scope_.environmentProvider().mode() == ApplicationMode::demo;
  const QString syncIconName = demo ? QStringLiteral("cloud_off") : QStringLiteral("storage");
  // The status has two buttons, one with text and one with the icon alone. Both exist throughout
  // and lead to the same page; applyLayout() decides which one shows. Their icon is chosen here
  // once, as later status changes touch only the text.
  syncText_ = new QToolButton;
  syncText_->setObjectName(QStringLiteral("sync-status-label"));
  syncText_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  syncText_->setIcon(lineIcon(syncIconName, 16, QColor::fromRgba(colors::secondary)));
  syncText_->setIconSize(QSize(16, 16));
  syncText_->setFont(carveloFont(11, 600));
  syncText_->setAutoRaise(true);
  syncIcon_ = iconButton(QStringLiteral("sync-status-button"), syncIconName, 18, QString());
  for (QToolButton* button : {syncText_, syncIcon_}) {
    connect(button, &QToolButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/sync")); });
    row->addWidget(button);
  }
  syncStatus_ = new SyncStatusLabelSource(scope_, services_.offline, &readWorkspaceOutbox, this);
  connect(syncStatus_, &SyncStatusLabelSource::textChanged, this, &DesktopHeader::updateSyncStatus);

  auto* notifications = iconButton(QStringLiteral("desktop-notifications"), QStringLiteral("notifications_none"), 21,
                                   QStringLiteral("Notifications"));
  connect(notifications, &QToolButton::clicked, this,
          [this] { scope_.routerProvider().go(QStringLiteral("/alerts")); });
  row->addWidget(notifications);

  profile_ = new QToolButton;
  profile_->setObjectName(QStringLiteral("desktop-profile"));
  profile_->setIcon(avatar(profileInitials()));
  profile_->setIconSize(QSize(30, 30));
  profile_->setAutoRaise(true);
  // A click opens the menu at once, so the button needs no click handler of its own.
  profile_->setPopupMode(QToolButton::InstantPopup);
  setStyleRole(profile_, StyleRole::menuAvatar);
  profile_->setToolTip(workspaceNameOf(scope_.environmentProvider().mode()) + QStringLiteral(" profile"));
  // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent to
  // have it deleted along with it.
  profileMenu_ = new QMenu(profile_);
  profileMenu_->setObjectName(QStringLiteral("desktop-profile-menu"));
  // The value is stored as the action's data and also copied into the handler, which runs long
  // after this call's arguments are gone.
  auto addEntry = [this](const QString& text, const QString& value) {
    QAction* action = profileMenu_->addAction(text);
    action->setData(value);
    connect(action, &QAction::triggered, this, [this, value] { choose(value); });
  };
  addEntry(QStringLiteral("Settings"), QStringLiteral("settings"));
  // Support decides only whether the entry is listed; choose() does not check it again.
  if (LocalNotifications::windowsDesktopSupportedProvider()) {
    addEntry(hostWording(QStringLiteral("Windows device preferences"), QStringLiteral("Desktop device preferences")),
             QStringLiteral("windows-preferences"));
  }
  addEntry(QStringLiteral("About this workspace"), QStringLiteral("about"));
  profile_->setMenu(profileMenu_);
  row->addWidget(profile_);

  // A starting state for a sidebar that is expanded. DesktopShell::relayout() passes the real one
  // once it has worked out the frame.
  setCollapsed(false, false);
  updateHistoryButtons();
  updateClinic();
  // textChanged reports later changes, so the text the source holds now is fetched here.
  updateSyncStatus(syncStatus_->text());
  refreshPresentation();
  applyLayout();
}

void DesktopHeader::setCollapsed(bool collapsed, bool compact) {
  menu_->setIcon(lineIcon(collapsed ? QStringLiteral("menu") : QStringLiteral("menu_open"), 22, kIconColor));
  // In a compact frame the shell answers the menu button by opening a drawer, so the tooltip says
  // "Open navigation" even when collapsed is false. The icon follows collapsed alone.
  menu_->setToolTip(collapsed || compact ? QStringLiteral("Open navigation") : QStringLiteral("Collapse navigation"));
}

// Menu entries and outside callers both come through here, so they act alike. A value that matches
// no entry does nothing.
void DesktopHeader::choose(const QString& value) {
  if (value == QLatin1String("settings")) {
    scope_.routerProvider().go(QStringLiteral("/settings"));
  } else if (value == QLatin1String("windows-preferences")) {
    if (services_.showWindowsDesktopSettings) services_.showWindowsDesktopSettings(this);
  } else if (value == QLatin1String("about")) {
    showAbout();
  }
}

// Shows the box without blocking: open() returns at once and the box deletes itself when closed.
// The mode is read on each call, so the wording fits the mode at that moment.
void DesktopHeader::showAbout() {
  const ApplicationMode mode = scope_.environmentProvider().mode();
  auto* about = new QMessageBox(window());
  // Wide enough that the two sentences read as lines, not a column.
  setStyleRole(about, StyleRole::wideMessage);
  about->setObjectName(QStringLiteral("about-dialog"));
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->setWindowTitle(QStringLiteral("About CARVELO"));
  about->setText(QStringLiteral("CARVELO"));
  about->setInformativeText(aboutVersionOf(mode) + QStringLiteral("\n\n") + aboutParagraphOf(mode));
  QPushButton* licences = about->addButton(QStringLiteral("View licenses"), QMessageBox::ActionRole);
  setButtonKind(licences, ButtonKind::outlined);
  // QMessageBox closes on a click of any of its buttons. Cutting the button's connections keeps
  // the box open behind the licences; this must come before the connect below, which it would
  // otherwise cut as well.
  licences->disconnect();
  connect(licences, &QPushButton::clicked, about, [about] {
    // The parent is the window behind the box, not the box itself, so closing the box does not
    // take the open notices with it.
    auto* notices = new LicenceNoticesDialog(about->parentWidget());
    notices->setAttribute(Qt::WA_DeleteOnClose);
    notices->open();
  });
  setButtonKind(about->addButton(QMessageBox::Close), ButtonKind::filled);
  about->open();
}

void DesktopHeader::updateHistoryButtons() {
  const NavigationHistory& history = scope_.navigationHistoryProvider();
  // The index counts from 0. With three entries, index 0 enables only Forward, 1 enables both and
  // 2 only Back; an index of -1 enables neither.
  back_->setEnabled(history.index() >= 1);
  forward_->setEnabled(history.index() >= 0 && history.index() < history.entries().size() - 1);
}

void DesktopHeader::updateClinic() {
  clinicName_ = clinicNameOf(scope_.dashboardProvider().value(), scope_.environmentProvider());
  // The 180 matches the label's maximum width set in the constructor, so change the two together.
  // Only the label gets the shortened name; the tooltip and clinicName() keep it whole.
  clinicLabel_->setText(clinicLabel_->fontMetrics().elidedText(clinicName_, Qt::ElideRight, 180));
  clinicLabel_->setToolTip(clinicName_);
}

// Both buttons are updated whichever is showing, so applyLayout() can swap them without fetching
// the text again.
void DesktopHeader::updateSyncStatus(const QString& text) {
  syncText_->setText(text);
  syncIcon_->setToolTip(text);
}

void DesktopHeader::resizeEvent(QResizeEvent* event) {
  PresentationAwareWidget::resizeEvent(event);
  applyLayout();
}

void DesktopHeader::presentationChanged() {
  // A null menu_ means the constructor has not built the parts yet, and applyLayout() would then
  // reach through null pointers.
  if (menu_) applyLayout();
}

void DesktopHeader::applyLayout() {
  // The choice rests on the bar's width and the text scale alone, so running this again with
  // neither changed gives the same result. The two sync buttons get opposite values, which leaves
  // one of them to show.
  const DesktopHeaderLayout next = desktopHeaderLayout(width(), textScale());
  clinic_->setVisible(next.showsClinic);
  shortcutHint_->setVisible(next.showsShortcutHint);
  syncText_->setVisible(next.syncAsText);
  syncIcon_->setVisible(!next.syncAsText);
}

}  // namespace carvelo
