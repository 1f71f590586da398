#pragma once

#include "data/hosted/secure_store.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>

namespace carvelo {

// Whether the user allowed hosted sync, per identity project, service
// origin, business, user and device. The business is the one selected at
// the moment of each call; with none selected every operation fails with a
// StateError "Business not selected".
class HostedSyncConsentStore {
 public:
  HostedSyncConsentStore(QString projectId, const QUrl& apiBase, SecureRead read, SecureWrite write,
                         std::function<QString()> currentShop);

  // True only when the stored value is exactly "allow".
  QFuture<bool> allows(const QString& uid, const QString& deviceId);
  // Stores "allow", or deletes the entry when not allowed.
  QFuture<void> save(const QString& uid, const QString& deviceId, bool allowed);

  // The entry's key for the selected business.
  QString keyFor(const QString& uid, const QString& deviceId) const;

 private:
  QString projectId_;
  QString apiOrigin_;
  SecureRead read_;
  SecureWrite write_;
  std::function<QString()> currentShop_;
};

}  // namespace carvelo
