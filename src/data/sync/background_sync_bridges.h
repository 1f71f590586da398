#pragma once

#include "core/support/json.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <utility>

namespace carvelo {

// Background scheduling the session cancels before it opens or restores a
// workspace and after identity or grant trouble; nothing is persisted on
// the desktop, so it completes at once.
class AndroidSyncScheduler {
 public:
  static QFuture<void> cancelPersistedBackground();
};

// The release-review test of the capabilities document. Verifying a
// release approval is not part of this app, so it never permits; the
// deployment check asks it only when given one, and none is ever made.
class PrivateNativeRelease {
 public:
  explicit PrivateNativeRelease(QString expectedWheelSha256) : expectedWheelSha256_(std::move(expectedWheelSha256)) {}

  QFuture<bool> permits(const Json& capabilities, qint64 trustedTime, const QString& deviceId, const QUrl& service,
                        const QString& shopId, const QString& userId) const;

  const QString& expectedWheelSha256() const { return expectedWheelSha256_; }

 private:
  QString expectedWheelSha256_;
};

}  // namespace carvelo
