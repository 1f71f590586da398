/*
 * Stores whether syncing is allowed, separately for each combination of project, API origin, shop,
 * user and device. Reading and saving both get their key from keyFor, so they meet at the same
 * entry as long as the shop stays the same.
 */
#include "data/hosted/hosted_sync_consent_store.h"

#include "core/async/futures.h"
#include "core/support/digest_key.h"
#include "data/hosted/hosted_addresses.h"

namespace carvelo {

namespace {

const QString kAllow = QStringLiteral("allow");

}  // namespace

HostedSyncConsentStore::HostedSyncConsentStore(QString projectId, const QUrl& apiBase, SecureRead read,
                                               SecureWrite write, std::function<QString()> currentShop)
    : projectId_(std::move(projectId)),
      apiOrigin_(originOf(apiBase)),
      read_(std::move(read)),
      write_(std::move(write)),
      currentShop_(std::move(currentShop)) {}

QString HostedSyncConsentStore::keyFor(const QString& uid, const QString& deviceId) const {
  // Asked anew on each call, so the key follows a change of shop.
  const QString shopId = currentShop_();
  if (shopId.isEmpty()) throw StateError(QStringLiteral("Business not selected"));
  // The order of the values is part of the hash; changing it would leave saved consents unfound.
  return digestKey(QStringLiteral("carvelo.hosted-sync-consent.v1."), {projectId_, apiOrigin_, shopId, uid, deviceId});
}

QFuture<bool> HostedSyncConsentStore::allows(const QString& uid, const QString& deviceId) {
  try {
    // Only the exact text "allow" is consent; a missing entry or any other text reads as false.
    return andThen(read_(keyFor(uid, deviceId)), [](const std::optional<QString>& stored) { return stored == kAllow; });
  } catch (...) {
    return failedFuture<bool>(std::current_exception());
  }
}

QFuture<void> HostedSyncConsentStore::save(const QString& uid, const QString& deviceId, bool allowed) {
  // keyFor throws when no shop is chosen; callers get that as a failed future.
  try {
    // A refusal passes no value instead of a text of its own.
    return write_(keyFor(uid, deviceId), allowed ? std::optional<QString>(kAllow) : std::nullopt);
  } catch (...) {
    return failedFuture<void>(std::current_exception());
  }
}

}  // namespace carvelo
