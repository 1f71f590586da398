/*
 * Names the session's secure-store entries and reads, writes and checks them through the two
 * callbacks it was given. Keys start from the remembered-user key of the shop selected at the time
 * of the call, and the device binding extends that key per user. Without a selected shop, the
 * remembered-user calls quietly do nothing, while binding a device fails.
 */
#include "app/session/session_secure_entries.h"

#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/support/digest_key.h"
#include "core/support/errors.h"
#include "data/auth/auth_failure.h"
#include "data/hosted/business_directory.h"

#include <exception>
#include <utility>

namespace carvelo {

QString offlineGrantStoreKey(const QString& workspaceHash) {
  return QStringLiteral("carvelo.cloud.") + workspaceHash + QStringLiteral(".offline.v1");
}

// The uid enters as the hex digest of its UTF-8 bytes, so the key does not show it and each user
// of a shop has an entry of their own.
QString deviceBindingKey(const QString& rememberedKey, const QString& uid) {
  return rememberedKey + QLatin1Char('.') + sha256Hex(uid.toUtf8()) + QStringLiteral(".device.v1");
}

// The parameters are taken by value because the coroutine still needs them after it suspends, when
// the caller's own may be gone.
QFuture<void> checkDeviceBinding(SecureRead read, SecureWrite write, QString key, QString deviceId,
                                 HostedDeviceBinding phase) {
  // Each call is a statement of its own: GCC 12 destroys a temporary inside
  // a co_await expression twice.
  const QFuture<std::optional<QString>> reading = read(key);
  const std::optional<QString> stored = co_await reading;
  if (stored) {
    // A different id is never overwritten, not even after approval.
    if (*stored != deviceId) throw StateError(QStringLiteral("Secure device binding mismatch"));
    co_return;
  }
  switch (phase) {
    case HostedDeviceBinding::restore:
      throw StateError(QStringLiteral("Secure device binding missing"));
    case HostedDeviceBinding::beforeEnrollment:
      // Passes without writing, since the id is not yet approved; afterApproval stores it.
      co_return;
    case HostedDeviceBinding::afterApproval:
      break;
  }
  const std::optional<QString> value = deviceId;
  const QFuture<void> writing = write(key, value);
  co_await writing;
  // A write that reports success is not enough: the entry is read again, and an empty result fails
  // the comparison just as a different id does.
  const QFuture<std::optional<QString>> readingBack = read(key);
  const std::optional<QString> written = co_await readingBack;
  if (written != deviceId) throw StateError(QStringLiteral("Secure device binding write failed"));
}

SessionSecureEntries::SessionSecureEntries(QString projectId, QUrl apiBase, SecureRead read, SecureWrite write,
                                           std::function<QString()> currentShop)
    : projectId_(std::move(projectId)),
      apiBase_(std::move(apiBase)),
      read_(std::move(read)),
      write_(std::move(write)),
      currentShop_(std::move(currentShop)) {}

QString SessionSecureEntries::rememberedKey() const {
  const QString shop = currentShop_();
  if (shop.isEmpty()) throw StateError(QStringLiteral("Business not selected"));
  return BusinessDirectory::rememberedKey(projectId_, apiBase_, shop);
}

QFuture<void> SessionSecureEntries::bindDevice(const QString& uid, const QString& deviceId,
                                               HostedDeviceBinding phase) const {
  QString key;
  // Kept apart from the check below so that a missing shop reaches the caller unchanged instead of
  // as a secure-storage failure.
  try {
    key = deviceBindingKey(rememberedKey(), uid);
  } catch (...) {
    return failedFuture<void>(std::current_exception());
  }
  QFuture<void> checked;
  try {
    checked = checkDeviceBinding(read_, write_, key, deviceId, phase);
  } catch (...) {
    checked = failedFuture<void>(std::current_exception());
  }
  // The session tells the user only that the secure store failed.
  return checked
      .onFailed([](const std::exception& failure) {
        // Logged here because the replacement exception drops the message. The handler after this
        // one takes failures of other types, and also replaces the exception thrown here with an
        // equal one.
        qWarning("CARVELO device binding: %s", failure.what());
        throw AuthException(AuthFailure::secureStorage);
      })
      .onFailed([] { throw AuthException(AuthFailure::secureStorage); });
}

QFuture<std::optional<QString>> SessionSecureEntries::readRememberedUser() const {
  // Tested before rememberedKey(), which would throw: here a missing shop is an empty answer, not
  // a failure.
  if (currentShop_().isEmpty()) return readyFuture<std::optional<QString>>(std::nullopt);
  try {
    return read_(rememberedKey());
  } catch (...) {
    return failedFuture<std::optional<QString>>(std::current_exception());
  }
}

QFuture<void> SessionSecureEntries::writeRememberedUser(const std::optional<QString>& uid) const {
  if (currentShop_().isEmpty()) return QtFuture::makeReadyFuture();
  try {
    return write_(rememberedKey(), uid);
  } catch (...) {
    return failedFuture<void>(std::current_exception());
  }
}

}  // namespace carvelo
