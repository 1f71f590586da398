#include "app/session/hosted_session_writes.h"

#include "app/session/authenticated_workspace_session.h"
#include "app/session/offline_permit.h"
#include "core/async/futures.h"
#include "core/async/settled_futures.h"
#include "core/support/errors.h"

#include <QMetaObject>
#include <QPromise>

#include <mutex>
#include <utility>

namespace carvelo {

namespace {

// Throws unless the session still writes for the identity generation and
// workspace the repository was opened with.
void ensureSessionStillWrites(SessionLifeline& lifeline, std::int64_t identityGeneration,
                              const AuthorizedWorkspace* workspace) {
  std::shared_ptr<const HostedWriteState> state;
  {
    std::shared_lock lock(lifeline.mutex);
    if (lifeline.session) state = lifeline.session->hostedWriteState();
  }
  if (!state || !state->ready || !state->foreground || state->identityGeneration != identityGeneration ||
      state->workspace.get() != workspace) {
    throw StateError(QStringLiteral("Recheck workspace authorization before saving."));
  }
}

}  // namespace

HostedSessionWrites::HostedSessionWrites(std::shared_ptr<SessionLifeline> lifeline, std::int64_t identityGeneration,
                                         std::shared_ptr<AuthorizedWorkspace> workspace, QStringList offlineActions,
                                         QString uid, QString shopId)
    : lifeline_(std::move(lifeline)),
      identityGeneration_(identityGeneration),
      workspace_(std::move(workspace)),
      offlineActions_(std::move(offlineActions)),
      uid_(std::move(uid)),
      shopId_(std::move(shopId)) {}

void HostedSessionWrites::checkWrite(const QString&) const {
  ensureSessionStillWrites(*lifeline_, identityGeneration_, workspace_.get());
}

QFuture<CommandAuthorizationPtr> HostedSessionWrites::authorizeConfirmedWrite(const QString& deviceId) const {
  try {
    checkWrite(deviceId);
  } catch (...) {
    return failedFuture<CommandAuthorizationPtr>(std::current_exception());
  }
  // Asked from the repository's workers, which run no event loop a coroutine
  // could resume in: chained as the data layers chain.
  return andThen(
      firstPermit(workspace_, offlineActions_, uid_, deviceId, shopId_),
      [lifeline = lifeline_, generation = identityGeneration_, workspace = workspace_](CommandAuthorizationPtr permit) {
        ensureSessionStillWrites(*lifeline, generation, workspace.get());
        return permit;
      });
}

QFuture<void> HostedSessionWrites::syncAfterWrite() const {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  std::shared_lock lock(lifeline_->mutex);
  if (!lifeline_->session) {
    promise->finish();
    return result;
  }
  AuthenticatedWorkspaceSession* session = lifeline_->session;
  QMetaObject::invokeMethod(
      session,
      [session, promise, generation = identityGeneration_, workspace = workspace_] {
        whenFinished(settled(session->syncAfterWrite(generation, workspace)),
                     [promise](const QFuture<void>&) { promise->finish(); });
      },
      Qt::QueuedConnection);
  // When the session is destroyed before it ran the call, the dropped
  // promise ends the attempt as cancelled.
  return result;
}

}  // namespace carvelo
