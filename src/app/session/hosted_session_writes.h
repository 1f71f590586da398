#pragma once

#include "data/auth/authorized_workspace.h"
#include "data/hosted_write_session.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <shared_mutex>

namespace carvelo {

class AuthenticatedWorkspaceSession;

// Lets the writes, which run on workers, reach the session only while it
// exists: destroyed first, the session waits for a write that holds it.
struct SessionLifeline {
  std::shared_mutex mutex;
  AuthenticatedWorkspaceSession* session = nullptr;
};

// The signed-in session as the writes of one opened workspace see it in
// hosted production: a write passes while the session is ready, in the
// foreground, of the identity generation and with the workspace it was
// opened with.
class HostedSessionWrites final : public HostedWriteSession {
 public:
  HostedSessionWrites(std::shared_ptr<SessionLifeline> lifeline, std::int64_t identityGeneration,
                      std::shared_ptr<AuthorizedWorkspace> workspace, QStringList offlineActions, QString uid,
                      QString shopId);

  bool confirmsWrites() const override { return true; }
  bool takesOffline(const QString& commandType) const override { return offlineActions_.contains(commandType); }
  void checkWrite(const QString& deviceId) const override;
  QFuture<CommandAuthorizationPtr> authorizeConfirmedWrite(const QString& deviceId) const override;
  // The session is asked on its own thread; a session destroyed before it
  // ran the call ends the attempt as cancelled.
  QFuture<void> syncAfterWrite() const override;

 private:
  const std::shared_ptr<SessionLifeline> lifeline_;
  const std::int64_t identityGeneration_;
  const std::shared_ptr<AuthorizedWorkspace> workspace_;
  const QStringList offlineActions_;
  const QString uid_;
  const QString shopId_;
};

}  // namespace carvelo
