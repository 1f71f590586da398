/*
 * Shows whether local notifications are on, and lets the user switch them or ask for a fresh
 * status. A free function turns the notification source's state into plain view values, and the
 * tile copies those into its widgets. Clicks go to the source, whose `changed` signal brings the
 * tile back to rebuild(), so the widgets keep no state of their own that counts.
 */
#include "features/shared/local_notification_settings_tile.h"

#include "app/foreground_notifications.h"
#include "core/formatting/host_wording.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace carvelo {

LocalNotificationTileView localNotificationTileView(const ForegroundNotifications& source) {
  LocalNotificationTileView view;
  const auto& status = source.lastStatus();
  view.checked = status && status->optedIn;
  // Locked until a first status is known and while the source is busy, so the user cannot switch
  // from a state that is unknown or in flux.
  view.enabled = status.has_value() && !source.busy();
  // The order matters: an error hides any known status, and the branches after the second one read
  // `status`, which has to hold a value by then.
  if (source.errorText()) {
    view.subtitle = *source.errorText();
  } else if (!status) {
    view.subtitle = QStringLiteral("Checking local notification status\u2026");
  } else if (status->optedIn && status->allowed) {
    view.subtitle = hostWording(QStringLiteral("Enabled for this workspace while foreground. Windows may suppress "
                                               "balloons; delivery cannot be verified. No background scheduling."),
                                QStringLiteral("Enabled for this workspace while foreground. The desktop may "
                                               "suppress notifications; delivery cannot be verified. No background "
                                               "scheduling."));
  } else if (status->optedIn) {
    view.subtitle = hostWording(QStringLiteral("Windows is suppressing balloons, the tray is unavailable, or OS "
                                               "status cannot be verified. Recheck when this window is active."),
                                QStringLiteral("The desktop is suppressing notifications, the tray is unavailable, "
                                               "or OS status cannot be verified. Recheck when this window is "
                                               "active."));
  } else {
    view.subtitle = QStringLiteral("Off. In-app alerts remain available.");
  }
  // Depends on `allowed`, not on the opt-in: a user who is opted out on a host that does not allow
  // notifications sees the "Off" text and still gets the button. During the first check, with no
  // error, it stays hidden.
  view.showRecheck = source.errorText().has_value() || (status && !status->allowed);
  view.recheckEnabled = !source.busy();
  return view;
}

LocalNotificationSettingsTile::LocalNotificationSettingsTile(std::shared_ptr<ForegroundNotificationsScope> source,
                                                             QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
  // Without a source the tile stays empty and its child widgets are never made, so rebuild() must
  // not be called on it.
  if (!source_) return;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  toggle_ = new QCheckBox(kTitle);
  toggle_->setObjectName(QStringLiteral("local-notification-toggle"));
  subtitle_ = new QLabel;
  subtitle_->setObjectName(QStringLiteral("local-notification-subtitle"));
  subtitle_->setWordWrap(true);
  recheck_ = new QPushButton(QStringLiteral("Recheck notification status"));
  recheck_->setObjectName(QStringLiteral("local-notification-recheck"));
  recheck_->setFlat(true);
  layout->addWidget(toggle_);
  layout->addWidget(subtitle_);
  layout->addWidget(recheck_, 0, Qt::AlignLeft);

  ForegroundNotifications& notifications = source_->notifications();
  // `clicked` answers to the user alone; `toggled` would also fire when code sets the box.
  connect(toggle_, &QCheckBox::clicked, this, [this](bool checked) {
    source_->notifications().setEnabled(checked);
    rebuild();  // an ignored click must not leave the switch moved
  });
  connect(recheck_, &QPushButton::clicked, this, [this] { source_->notifications().refresh(); });
  connect(&notifications, &ForegroundNotifications::changed, this, [this] { rebuild(); });
  // Fills the widgets from the current state, since `changed` reports later changes only.
  rebuild();
}

void LocalNotificationSettingsTile::rebuild() {
  const LocalNotificationTileView view = localNotificationTileView(source_->notifications());
  {
    // The switch follows the host's answer, never the click alone.
    const QSignalBlocker blocker(toggle_);
    // setChecked() would emit `toggled` on a change; the blocker holds that back until the inner
    // scope ends.
    toggle_->setChecked(view.checked);
  }
  toggle_->setEnabled(view.enabled);
  subtitle_->setText(view.subtitle);
  recheck_->setVisible(view.showRecheck);
  recheck_->setEnabled(view.recheckEnabled);
}

}  // namespace carvelo
