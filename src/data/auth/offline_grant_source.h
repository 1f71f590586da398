#pragma once

#include "data/auth/authenticated_authorization_evidence.h"

#include <QFuture>
#include <QString>

namespace carvelo {

// Where a workspace renews its offline grant: the hosted service's grant
// and evidence resources. Called on the UI thread.
class OfflineGrantSource {
 public:
  virtual ~OfflineGrantSource() = default;

  // The signed grant envelope text for the device in the business.
  virtual QFuture<QString> fetch(const QString& deviceId, const QString& shopId) = 0;
  // The service's current evidence of the user's membership on the device.
  virtual QFuture<AuthenticatedAuthorizationEvidence> fetchEvidence(const QString& deviceId, const QString& shopId,
                                                                    const QString& uid) = 0;
};

}  // namespace carvelo
