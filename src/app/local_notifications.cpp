/*
 * Attaches one notification object to each scope as a direct child and finds it again by searching
 * those children. That object lends out a shared foreground source, which lives only as long as
 * some caller holds it.
 */
#include "app/local_notifications.h"

#include "app/app_scope.h"
#include "app/host_channel.h"
#include "app/local_notification_channel.h"

#include <utility>

namespace carvelo {
namespace {

std::shared_ptr<AndroidNotifications> hostClient() {
  std::shared_ptr<BinaryMessenger> messenger = hostMessenger();
  if (!messenger) return nullptr;
  return std::make_shared<AndroidNotifications>(std::make_shared<HostNotificationChannel>(std::move(messenger)));
}

}  // namespace

// Passing the scope as parent makes it the owner and lets the child search find this object.
LocalNotifications::LocalNotifications(AppScope& scope, std::shared_ptr<AndroidNotifications> client,
                                       NotificationTaskQueue& queue)
    : QObject(&scope), scope_(scope), client_(std::move(client)), queue_(queue) {}

LocalNotifications& LocalNotifications::of(AppScope& scope) {
  if (auto* existing = scope.findChild<LocalNotifications*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  // The client is chosen here once; a null one stays null for the life of this object.
  return *new LocalNotifications(scope, hostClient(), notificationTaskQueue());
}

LocalNotifications& LocalNotifications::install(AppScope& scope, std::shared_ptr<AndroidNotifications> client,
                                                NotificationTaskQueue& queue) {
  // The old object goes first, so the search in of() can find only the new one. References to the
  // old one end here.
  delete scope.findChild<LocalNotifications*>(QString(), Qt::FindDirectChildrenOnly);
  return *new LocalNotifications(scope, std::move(client), queue);
}

std::shared_ptr<ForegroundNotificationsScope> LocalNotifications::foregroundNotificationsProvider() {
  if (!client_) return nullptr;
  // Only a weak pointer is kept, so callers share one source while any handle lives, and the next
  // call after that builds a new one with a freshly computed key.
  if (auto existing = current_.lock()) return existing;
  const QString key =
      notificationWorkspaceKey(toName(scope_.environmentProvider().mode()), scope_.demoRepositoryProvider().get());
  auto created = std::make_shared<ForegroundNotificationsScope>(queue_, client_, key);
  current_ = created;
  return created;
}

}  // namespace carvelo
