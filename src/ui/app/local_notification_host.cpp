/*
 * Wraps the app's pages in a margin-free container and keeps the notification source informed
 * while it lives. Dashboard changes flow into the source as snapshots, and application state
 * changes set its foreground flag. Without a source neither connection is made and the container
 * just shows its child.
 */
#include "ui/app/local_notification_host.h"

#include "app/app_scope.h"
#include "app/local_notifications.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace carvelo {

LocalNotificationHost::LocalNotificationHost(AppScope& scope, QWidget* child, QWidget* parent)
    : QWidget(parent), scope_(scope), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child_);

  source_ = LocalNotifications::of(scope_).foregroundNotificationsProvider();
  if (!source_) return;
  // Before the platform reported any state change the window counts as in
  // the foreground: it is being opened.
  source_->notifications().setForeground(true);
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, [this] { feedSnapshot(); });
  feedSnapshot();
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });
  }
}

// The source is shared and may outlive this widget, so the flag is cleared here.
LocalNotificationHost::~LocalNotificationHost() {
  if (source_) source_->notifications().setForeground(false);
}

void LocalNotificationHost::applicationStateChanged(Qt::ApplicationState state) {
  if (!source_) return;
  ForegroundNotifications& notifications = source_->notifications();
  const bool resumed = state == Qt::ApplicationActive;
  // Read before setForeground overwrites the old flag. Active, inactive, active invalidates the
  // dashboard once, on the last step; a first active report does not, since the constructor
  // already set the flag.
  const bool returning = resumed && !notifications.foreground();
  notifications.setForeground(resumed);
  // Back from the background: the business may have moved on meanwhile.
  if (returning) scope_.dashboardProvider().invalidate();
}

// Needs a non-null source_, which the constructor checks before connecting. A dashboard without
// data passes null.
void LocalNotificationHost::feedSnapshot() {
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().value();
  source_->notifications().updateSnapshot(dashboard.hasData() ? *dashboard.value : nullptr);
}

}  // namespace carvelo
