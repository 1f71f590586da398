#pragma once

#include "app/session/authenticated_workspace_session.h"
#include "data/hosted/secure_store.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace carvelo {

// The secure-store entry of a replica's offline grant store.
QString offlineGrantStoreKey(const QString& workspaceHash);
// The entry of a user's approved device id, beside the shop's remembered user.
QString deviceBindingKey(const QString& rememberedKey, const QString& uid);

// Checks the device id stored under `key` against `deviceId` for `phase`:
// a different stored id is "Secure device binding mismatch" in every
// phase; none stored is "Secure device binding missing" on restore and,
// after approval, is written and read back ("Secure device binding write
// failed" unless it reads back the same). Fails with those StateErrors and
// with the store's own failures.
QFuture<void> checkDeviceBinding(SecureRead read, SecureWrite write, QString key, QString deviceId,
                                 HostedDeviceBinding phase);

// The workspace session's secure-store callbacks, over one store and the
// business the session has selected at the moment of each call.
class SessionSecureEntries {
 public:
  SessionSecureEntries(QString projectId, QUrl apiBase, SecureRead read, SecureWrite write,
                       std::function<QString()> currentShop);

  // The remembered-user entry of the selected shop; a StateError "Business
  // not selected" without one.
  QString rememberedKey() const;

  // The device binding check: "Business not selected" as it is, every
  // other failure as AuthException(secureStorage).
  QFuture<void> bindDevice(const QString& uid, const QString& deviceId, HostedDeviceBinding phase) const;
  // None without a selected shop.
  QFuture<std::optional<QString>> readRememberedUser() const;
  // Nothing without a selected shop; no uid deletes the entry.
  QFuture<void> writeRememberedUser(const std::optional<QString>& uid) const;

 private:
  QString projectId_;
  QUrl apiBase_;
  SecureRead read_;
  SecureWrite write_;
  std::function<QString()> currentShop_;
};

}  // namespace carvelo
