/*
 * Searches the actions by recursion: a denied attempt starts another with the rest of the list,
 * until one is granted, another failure occurs or the list is empty.
 */
#include "app/session/offline_permit.h"

#include "core/async/futures.h"
#include "data/auth/offline_grant_exception.h"

namespace carvelo {

QFuture<CommandAuthorizationPtr> firstPermit(std::shared_ptr<AuthorizedWorkspace> workspace, QStringList actions,
                                             QString uid, QString deviceId, QString shopId) {
  if (actions.isEmpty()) {
    return failedFuture<CommandAuthorizationPtr>(
        std::make_exception_ptr(OfflineGrantException(QStringLiteral("actionDenied"))));
  }
  const QString action = actions.takeFirst();
  QFuture<CommandAuthorizationPtr> attempt;
  // A direct throw becomes a failed future, so both kinds of failure reach the handler below.
  try {
    attempt = workspace->authorize(action, uid, deviceId, shopId);
  } catch (...) {
    attempt = failedFuture<CommandAuthorizationPtr>(std::current_exception());
  }
  // Captures the list already shortened: after "a" of [a, b] is denied, the next call gets [b].
  return orElse(std::move(attempt), [=](std::exception_ptr failure) -> QFuture<CommandAuthorizationPtr> {
    try {
      std::rethrow_exception(failure);
    } catch (const OfflineGrantException& denial) {
      if (denial.code() == QLatin1String("actionDenied")) return firstPermit(workspace, actions, uid, deviceId, shopId);
    } catch (...) {
    }
    return failedFuture<CommandAuthorizationPtr>(failure);
  });
}

}  // namespace carvelo
