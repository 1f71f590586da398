/*
 * Turns a snapshot into hashed alert identities and talks to the host program about notifications
 * and desktop preferences. publish collects the open expiry, stock and follow-up events, hashes
 * each with the workspace key and its kind, and sends them under the workspace's scope. Replies
 * are checked strictly before they become status values, and a malformed one fails the returned
 * future with FormatError. The reply handlers capture nothing, so they do not need the client to
 * outlive the call.
 */
#include "app/notification_channel_client.h"

#include "core/async/futures.h"
#include "core/queries/ledger_view.h"
#include "core/queries/medicine_details.h"
#include "core/records/calendar.h"
#include "core/support/digest_key.h"
#include "core/support/errors.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace carvelo {
namespace {

// These texts are part of each hashed identity, so changing one gives every event of that kind a
// new identity.
const QString kExpiry = QStringLiteral("expiry");
const QString kStock = QStringLiteral("stock");
const QString kFollowup = QStringLiteral("followup");

// Matched exactly, case included. A state missing from this list makes
// WindowsDesktopStatus::decode refuse the whole reply, so a new host state must be added here as
// well.
const QStringList kStartupOsStates = {QStringLiteral("notConfigured"), QStringLiteral("disabled"),
                                      QStringLiteral("unknown"), QStringLiteral("otherInstallation"),
                                      QStringLiteral("unavailable")};

// Returns false for a missing member or one of another type and leaves `into` untouched. Numbers
// such as 0 or 1 are not taken as booleans.
bool boolMember(const Json& map, const char* key, bool& into) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_boolean()) return false;
  into = found->get<bool>();
  return true;
}

Json enabledArguments(bool enabled) { return Json{{"enabled", enabled}}; }

// Identities of one kind: hashed with the key and kind, distinct, ascending.
Json identitiesOf(const QString& workspaceKey, const QString& kind, const QStringList& keys) {
  QStringList identities;
  identities.reserve(keys.size());
  for (const QString& key : keys) identities << notificationHash({workspaceKey, kind, key});
  // Sorting makes the list independent of snapshot order, and std::unique needs it because it
  // removes only neighbouring duplicates.
  std::sort(identities.begin(), identities.end());
  identities.erase(std::unique(identities.begin(), identities.end()), identities.end());
  Json list = Json::array();
  for (const QString& identity : identities) list.push_back(toStd(identity));
  return list;
}

}  // namespace

AndroidNotificationStatus AndroidNotificationStatus::decode(const Json& reply) {
  AndroidNotificationStatus status;
  if (!reply.is_object() || !boolMember(reply, "optedIn", status.optedIn) ||
      !boolMember(reply, "allowed", status.allowed)) {
    throw FormatError(QStringLiteral("Invalid Android notification status"));
  }
  return status;
}

WindowsDesktopStatus WindowsDesktopStatus::decode(const Json& reply) {
  // Prepared once so that each failed check below reports the same error; a partly filled status
  // is never returned.
  const FormatError invalid(QStringLiteral("Invalid Windows desktop preferences"));
  if (!reply.is_object()) throw invalid;
  WindowsDesktopStatus status;
  if (!boolMember(reply, "startMinimized", status.startMinimized) ||
      !boolMember(reply, "launchPreferencesAvailable", status.launchPreferencesAvailable) ||
      !boolMember(reply, "closeToTray", status.closeToTray) ||
      !boolMember(reply, "trayAvailable", status.trayAvailable) ||
      !boolMember(reply, "startupConfigured", status.startupConfigured)) {
    throw invalid;
  }
  const auto osState = reply.find("startupOsState");
  if (osState == reply.end() || !osState->is_string()) throw invalid;
  status.startupOsState = fromStd(osState->get<std::string>());
  if (!kStartupOsStates.contains(status.startupOsState)) throw invalid;
  // The host must never claim background work; anything else is refused.
  bool background = true;
  // A missing or non-boolean member fails the first test and true fails the second, so only an
  // explicit false gets past.
  if (!boolMember(reply, "backgroundScheduling", background) || background) throw invalid;
  return status;
}

// Collects readable event keys, which publishArguments hashes before sending. Everything is judged
// against the snapshot's reference date, not the system clock, so the same snapshot gives the same
// events.
LocalNotificationEvents localNotificationEvents(const SnapshotPtr& snapshot) {
  LocalNotificationEvents events;
  const DateTime day = inventoryDay(snapshot->referenceDate());
  for (const MedicineBatch& batch : snapshot->batches()) {
    // Batches with nothing left raise no expiry alert, however old they are.
    if (batch.quantity < 1) continue;
    const BatchLifecycle lifecycle(batch, day);
    // Zero remaining days does not count as expired; such a batch is reported only if nearExpiry()
    // holds.
    const bool expired = lifecycle.remainingDays() < 0;
    if (!expired && !lifecycle.nearExpiry()) continue;
    // The key holds the expiry day and the state as well as the id, so a batch going from near to
    // expired, or given a new expiry day, becomes a different event.
    events.expiry << compactJsonTextArray({batch.id, inventoryDay(batch.expiresAt).toIsoString(),
                                           expired ? QStringLiteral("expired") : QStringLiteral("near")});
  }
  for (const Medicine& medicine : snapshot->medicines()) {
    const std::int64_t sellable = MedicineDetails(medicine, snapshot).sellableQuantity();
    // With a threshold of 5, sellable quantities 1 to 5 raise an event, while 6 and 0 do not. The
    // key is the medicine id alone, so a further drop within that range keeps the same event.
    if (sellable > 0 && sellable <= medicine.lowStockThreshold) events.stock << medicine.id;
  }
  for (const PurchaseReminder& reminder : purchaseReminders(*snapshot)) {
    // Keyed by sale, so several due reminders of one sale would merge into a single identity in
    // identitiesOf.
    if (reminder.due()) events.followup << reminder.sale().id;
  }
  return events;
}

QString notificationHash(const QStringList& texts) { return digestKey(u"", texts); }

QString notificationWorkspaceScope(const QString& workspaceKey) {
  return notificationHash({QStringLiteral("workspace"), workspaceKey});
}

AndroidNotifications::AndroidNotifications(std::shared_ptr<NotificationChannel> channel)
    : channel_(std::move(channel)) {}

QFuture<AndroidNotificationStatus> AndroidNotifications::status() {
  return channel_->invokeMethod(QStringLiteral("status")).then([](const Json& reply) {
    return AndroidNotificationStatus::decode(reply);
  });
}

QFuture<AndroidNotificationStatus> AndroidNotifications::setEnabled(bool enabled) {
  return channel_->invokeMethod(QStringLiteral("setEnabled"), enabledArguments(enabled)).then([](const Json& reply) {
    return AndroidNotificationStatus::decode(reply);
  });
}

QFuture<void> AndroidNotifications::clearVisible() { return voidCall(QStringLiteral("clearVisible"), nullptr); }

// All three lists are present even when empty, so the host receives the full set of open events
// rather than a change to an earlier one.
Json AndroidNotifications::publishArguments(const SnapshotPtr& snapshot, const QString& workspaceKey) {
  const LocalNotificationEvents events = localNotificationEvents(snapshot);
  Json lists = Json::object();
  lists["expiry"] = identitiesOf(workspaceKey, kExpiry, events.expiry);
  lists["stock"] = identitiesOf(workspaceKey, kStock, events.stock);
  lists["followup"] = identitiesOf(workspaceKey, kFollowup, events.followup);
  Json arguments = Json::object();
  arguments["scope"] = toStd(notificationWorkspaceScope(workspaceKey));
  arguments["events"] = std::move(lists);
  return arguments;
}

QFuture<QString> AndroidNotifications::publish(const SnapshotPtr& snapshot, const QString& workspaceKey) {
  // Trimming serves this test only; the key is hashed exactly as given, surrounding blanks
  // included.
  if (workspaceKey.trimmed().isEmpty()) {
    return failedFuture<QString>(std::make_exception_ptr(
        ArgumentError(QStringLiteral("Invalid argument (workspace): a workspace key is required"))));
  }
  Json arguments;
  // Errors while reading the snapshot are turned into a failed future, so callers meet them in the
  // same place as channel errors.
  try {
    arguments = publishArguments(snapshot, workspaceKey);
  } catch (...) {
    return failedFuture<QString>(std::current_exception());
  }
  return channel_->invokeMethod(QStringLiteral("publish"), arguments).then([](const Json& reply) {
    if (reply.is_string()) {
      const QString text = fromStd(reply.get<std::string>());
      // Any other text, or a reply that is not text, falls through to the throw, which fails the
      // future returned by then().
      if (text == kPosted || text == kUnchanged || text == kDisabled || text == kBlocked) {
        return text;
      }
    }
    throw FormatError(QStringLiteral("Invalid Android notification publish result"));
  });
}

QFuture<void> AndroidNotifications::activateScope(const QString& scope) {
  return voidCall(QStringLiteral("activateScope"), Json{{"scope", toStd(scope)}});
}

QFuture<void> AndroidNotifications::endSession() { return voidCall(QStringLiteral("endSession"), nullptr); }

QFuture<WindowsDesktopStatus> AndroidNotifications::desktopStatus() {
  return desktopCall(QStringLiteral("desktopStatus"), nullptr);
}

QFuture<WindowsDesktopStatus> AndroidNotifications::setCloseToTray(bool enabled) {
  return desktopCall(QStringLiteral("setCloseToTray"), enabledArguments(enabled));
}

QFuture<WindowsDesktopStatus> AndroidNotifications::setStartup(bool enabled) {
  return desktopCall(QStringLiteral("setStartup"), enabledArguments(enabled));
}

QFuture<WindowsDesktopStatus> AndroidNotifications::setStartMinimized(bool enabled) {
  return desktopCall(QStringLiteral("setStartMinimized"), enabledArguments(enabled));
}

// Each preference setter is answered with the complete desktop status, decoded as strictly as the
// reply to desktopStatus, so callers can replace their old status with the result.
QFuture<WindowsDesktopStatus> AndroidNotifications::desktopCall(const QString& method, const Json& arguments) {
  return channel_->invokeMethod(method, arguments).then([](const Json& reply) {
    return WindowsDesktopStatus::decode(reply);
  });
}

QFuture<void> AndroidNotifications::voidCall(const QString& method, const Json& arguments) {
  // Drops the reply's value without checking it. A failed call skips this continuation and its
  // exception passes on to the returned future.
  return channel_->invokeMethod(method, arguments).then([](const Json&) {});
}

}  // namespace carvelo
