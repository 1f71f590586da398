#include "features/settings/desktop_preferences.h"

#include "app/local_notifications.h"
#include "core/async/futures.h"

#include <QPointer>

#include <utility>

namespace carvelo {

WindowsDesktopPreferences::WindowsDesktopPreferences(NotificationTaskQueue& queue,
                                                     std::shared_ptr<AndroidNotifications> client,
                                                     QObject* parent)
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
  if (!alive_ || busy_) return succeededFuture();
  busy_ = true;
  errorText_.reset();
  emit changed();
  QPointer<WindowsDesktopPreferences> self(this);
  const std::shared_ptr<AndroidNotifications> client = client_;
  QFuture<void> task = queue_.run<void>([self, client, call = std::move(call)]() -> QFuture<void> {
    if (!self || !self->alive_) return succeededFuture();
    VoidCompletion done;
    whenFinished(call(*client), [self, done](QFuture<WindowsDesktopStatus> answer) {
      try {
        const WindowsDesktopStatus status = answer.result();
        if (self && self->alive_) self->status_ = status;
        done.succeed();
      } catch (...) {
        done.fail(std::current_exception());
      }
    });
    return done.future();
  });
  VoidCompletion finished;
  whenFinished(task, [self, finished](QFuture<void> outcome) {
    bool failed = false;
    try {
      rethrowFailure(outcome);
    } catch (...) {
      failed = true;
    }
    if (self && self->alive_) {
      // The last known status stays; only the warning is added.
      if (failed) self->errorText_ = kFailureText;
      self->busy_ = false;
      emit self->changed();
    }
    finished.succeed();
  });
  return finished.future();
}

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
      new WindowsDesktopPreferences(sources.notificationTaskQueueProvider(),
                                    sources.androidNotificationsProvider()),
      [](WindowsDesktopPreferences* preferences) {
        preferences->dispose();
        preferences->deleteLater();
      });
  handle.preferences->refresh();
  return handle;
}

}  // namespace carvelo
