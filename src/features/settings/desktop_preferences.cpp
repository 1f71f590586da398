/*
 * Sends desktop preference requests to the host through a shared task queue and keeps the last
 * status and error for a view to read. The request methods differ only in the client call they
 * pass to run, which holds the busy flag and emits changed before and after the work. The provider
 * at the end creates the object inside a shared handle and starts the first status request.
 */
#include "features/settings/desktop_preferences.h"

#include "app/local_notifications.h"
#include "app/queued_host_change.h"
#include "core/async/futures.h"

#include <QPointer>

#include <utility>

namespace carvelo {

WindowsDesktopPreferences::WindowsDesktopPreferences(NotificationTaskQueue& queue,
                                                     std::shared_ptr<AndroidNotifications> client, QObject* parent)
    : QObject(parent), queue_(queue), client_(std::move(client)) {}

QFuture<void> WindowsDesktopPreferences::refresh() {
  return run([](AndroidNotifications& client) { return client.desktopStatus(); });
}

QFuture<void> WindowsDesktopPreferences::setCloseToTray(bool value) {
  return run([value](AndroidNotifications& client) { return client.setCloseToTray(value); });
}

QFuture<void> WindowsDesktopPreferences::setStartup(bool value) {
  return run([value](AndroidNotifications& client) { return client.setStartup(value); });
}

QFuture<void> WindowsDesktopPreferences::setStartMinimized(bool value) {
  return run([value](AndroidNotifications& client) { return client.setStartMinimized(value); });
}

QFuture<void> WindowsDesktopPreferences::run(Call call) {
  // A dropped request returns a finished future without emitting changed.
  if (!alive_ || busy_) return succeededFuture();
  busy_ = true;
  errorText_.reset();
  emit changed();
  QPointer<WindowsDesktopPreferences> self(this);
  // The task holds its own reference, so the client stays alive even if this object goes while the
  // task is still waiting.
  const std::shared_ptr<AndroidNotifications> client = client_;
  return runQueuedHostChange<WindowsDesktopStatus>(
      queue_, [self] { return self && self->alive_; }, [client, call = std::move(call)] { return call(*client); },
      [self](const WindowsDesktopStatus& status) { self->status_ = status; },
      [self](bool failed) {
        // The last known status stays; only the warning is added.
        if (failed) self->errorText_ = kFailureText;
        self->busy_ = false;
        emit self->changed();
      });
}

// Clearing alive_ makes run refuse new work, and disconnect stops changed from reaching its
// receivers.
void WindowsDesktopPreferences::dispose() {
  alive_ = false;
  disconnect(this, nullptr, nullptr, nullptr);
}

WindowsDesktopPreferencesHandle windowsDesktopPreferencesProvider(LocalNotifications& sources) {
  if (!LocalNotifications::windowsDesktopSupportedProvider()) return {};
  WindowsDesktopPreferencesHandle handle;
  handle.notifications = sources.foregroundNotificationsProvider();
  if (!handle.notifications) return {};
  handle.preferences = std::shared_ptr<WindowsDesktopPreferences>(
      new WindowsDesktopPreferences(sources.notificationTaskQueueProvider(), sources.androidNotificationsProvider()),
      [](WindowsDesktopPreferences* preferences) {
        // deleteLater leaves the deletion to the event loop, so the last handle may be dropped
        // while one of this object's signals is being handled.
        preferences->dispose();
        preferences->deleteLater();
      });
  handle.preferences->refresh();
  return handle;
}

}  // namespace carvelo
