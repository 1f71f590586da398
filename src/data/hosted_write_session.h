#pragma once

#include "data/auth/authorized_workspace.h"

#include <QFuture>
#include <QString>

namespace carvelo {

// What the writes of a signed-in workspace ask of the session that opened
// it. Every call comes from a write's worker, never from the session's own
// thread.
class HostedWriteSession {
 public:
  virtual ~HostedWriteSession() = default;

  // Hosted production: every write but the offline actions waits for the
  // service's confirmation, authorized and synced through this session.
  // Otherwise the session only guards the writes.
  virtual bool confirmsWrites() const = 0;
  // True when the shop takes the command type offline, among the types a
  // device may: the device writes and projects it itself. By default the
  // shop takes every such type.
  virtual bool takesOffline(const QString& commandType) const {
    (void)commandType;
    return true;
  }
  // Returns while the signed-in workspace may still write with this device
  // id, else throws (a StateError "Recheck workspace authorization before
  // saving.").
  virtual void checkWrite(const QString& deviceId) const = 0;
  // The authorization of a server-confirmed write: the session checks that
  // it may still write and takes the first authorization its grant gives.
  virtual QFuture<CommandAuthorizationPtr> authorizeConfirmedWrite(const QString& deviceId) const = 0;
  // One sync attempt after a server-confirmed write, which completes when it
  // is over. It must sync what was committed before it was called (a cycle
  // already under way does not count); its failures, at once or later, are
  // ignored.
  virtual QFuture<void> syncAfterWrite() const = 0;
};

}  // namespace carvelo
