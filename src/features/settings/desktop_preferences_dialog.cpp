/*
 * Shows the desktop preference switches in a dialog and sends clicks to WindowsDesktopPreferences.
 * A click starts a request; the result comes back as the changed signal, and rebuild then redraws
 * the three switches, the error and the recheck button from one computed view. The widget holds
 * the handle, so the preferences live at least as long as the content does. Nothing waits for
 * Done, since a click is sent at once.
 */
#include "features/settings/desktop_preferences_dialog.h"

#include "app/local_notifications.h"
#include "core/formatting/host_wording.h"
#include "features/settings/desktop_preferences_view.h"
#include "features/shared/local_notification_settings_tile.h"
#include "ui/design_system/divider_line.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace carvelo {
namespace {

void showSwitch(QCheckBox* toggle, QLabel* subtitle, const DesktopPreferenceSwitch& view) {
  {
    // The switch follows the host's answer, never the click alone.
    const QSignalBlocker blocker(toggle);
    // setChecked would emit toggled; with the blocker, showing a state cannot be mistaken for a
    // change by the user.
    toggle->setChecked(view.checked);
  }
  toggle->setEnabled(view.enabled);
  subtitle->setText(view.subtitle);
}

}  // namespace

WindowsDesktopSettings::WindowsDesktopSettings(WindowsDesktopPreferencesHandle handle, QWidget* parent)
    : QWidget(parent), handle_(std::move(handle)) {
  setObjectName(QStringLiteral("windows-desktop-settings"));
  // An empty handle leaves the widget without a layout, children or connections, so rebuild, which
  // dereferences the preferences, is not called.
  if (!handle_.preferences) return;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new LocalNotificationSettingsTile(handle_.notifications));
  layout->addWidget(dividerLine());

  // addSwitch appends to the layout set above, so the order of these calls is the order on screen.
  startMinimized_ = addSwitch(QStringLiteral("Start minimized to the taskbar"),
                              QStringLiteral("windows-start-minimized-toggle"), startMinimizedText_);
  closeToTray_ = addSwitch(QStringLiteral("Keep running when I close the window"),
                           QStringLiteral("windows-close-to-tray-toggle"), closeToTrayText_);
  loginStartup_ = addSwitch(hostWording(QStringLiteral("Open CARVELO when I sign in to Windows"),
                                        QStringLiteral("Open CARVELO when I sign in")),
                            QStringLiteral("windows-login-startup-toggle"), loginStartupText_);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("windows-preferences-error"));
  error_->setWordWrap(true);
  layout->addWidget(error_);
  recheck_ = new QPushButton(
      hostWording(QStringLiteral("Recheck Windows preferences"), QStringLiteral("Recheck desktop preferences")));
  recheck_->setObjectName(QStringLiteral("windows-preferences-recheck"));
  recheck_->setFlat(true);
  layout->addWidget(recheck_, 0, Qt::AlignLeft);

  WindowsDesktopPreferences* preferences = handle_.preferences.get();
  // By the time clicked arrives the box has already flipped itself. When run drops the request
  // because another is busy, changed is not emitted, so the rebuild here is what puts the last
  // known state back.
  connect(startMinimized_, &QCheckBox::clicked, this, [this, preferences](bool value) {
    preferences->setStartMinimized(value);
    rebuild();
  });
  connect(closeToTray_, &QCheckBox::clicked, this, [this, preferences](bool value) {
    preferences->setCloseToTray(value);
    rebuild();
  });
  connect(loginStartup_, &QCheckBox::clicked, this, [this, preferences](bool value) {
    preferences->setStartup(value);
    rebuild();
  });
  // The button has no checked state that a dropped request would have to undo, hence no rebuild.
  connect(recheck_, &QPushButton::clicked, this, [preferences] { preferences->refresh(); });
  connect(preferences, &WindowsDesktopPreferences::changed, this, [this] { rebuild(); });
  rebuild();
}

// Needs the layout to exist. The subtitle comes back through the reference so that rebuild can
// reach it, and its object name is derived from the key, as in
// windows-close-to-tray-toggle-subtitle.
QCheckBox* WindowsDesktopSettings::addSwitch(const QString& title, const QString& key, QLabel*& subtitle) {
  auto* toggle = new QCheckBox(title);
  toggle->setObjectName(key);
  subtitle = new QLabel;
  subtitle->setObjectName(key + QStringLiteral("-subtitle"));
  subtitle->setWordWrap(true);
  layout()->addWidget(toggle);
  layout()->addWidget(subtitle);
  return toggle;
}

void WindowsDesktopSettings::rebuild() {
  const WindowsDesktopSettingsView view = windowsDesktopSettingsView(*handle_.preferences);
  showSwitch(startMinimized_, startMinimizedText_, view.startMinimized);
  showSwitch(closeToTray_, closeToTrayText_, view.closeToTray);
  showSwitch(loginStartup_, loginStartupText_, view.loginStartup);
  error_->setText(view.errorText.value_or(QString()));
  error_->setVisible(view.errorText.has_value());
  recheck_->setEnabled(view.recheckEnabled);
}

QDialog* createWindowsDesktopSettingsDialog(AppScope& scope, QWidget* context) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("windows-desktop-settings-dialog"));
  dialog->setWindowTitle(
      hostWording(QStringLiteral("Windows device preferences"), QStringLiteral("Desktop device preferences")));
  auto* content = new WindowsDesktopSettings(windowsDesktopPreferencesProvider(LocalNotifications::of(scope)));
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  // The content takes the width of the scroll area, so long subtitles wrap and only vertical
  // scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedWidth(560);
  auto* buttons = new QDialogButtonBox;
  QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
  done->setObjectName(QStringLiteral("windows-preferences-done"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(scroll);
  layout->addWidget(buttons);
  return dialog;
}

void showWindowsDesktopSettings(AppScope& scope, QWidget* context) {
  // Closing only hides the dialog, so it stays allocated until the delete below even when it has a
  // parent.
  QDialog* dialog = createWindowsDesktopSettingsDialog(scope, context);
  dialog->exec();
  // Letting go of the content releases the preferences and, unless the app
  // root still watches it, the notification source.
  delete dialog;
}

}  // namespace carvelo
