#include "features/access/sign_out_flow.h"

#include "app/workspace_access_session.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"

namespace carvelo {

QString unsentChangesQuestion(std::optional<std::int64_t> waiting) {
  if (!waiting) {
    return QStringLiteral(
        "Changes made on this device may not have reached the shop service yet. They stay on this device and are "
        "sent when you sign in here again.");
  }
  const std::int64_t count = *waiting;
  return countText(count, QStringLiteral("change made on this device has"),
                   QStringLiteral("changes made on this device have")) +
         QStringLiteral(" not reached the shop service yet. ") +
         countWords(count, QStringLiteral("It stays on this device and is"),
                    QStringLiteral("They stay on this device and are")) +
         QStringLiteral(" sent when you sign in here again.");
}

// The context is the coroutine's first argument: it stops at its next
// resumption once the context is gone.
QFuture<void> signOutSendingWaitingWork(QObject& /*context*/, WorkspaceAccessSession& session, AskToSignOut ask) {
  std::optional<std::int64_t> waiting;
  try {
    const QFuture<std::int64_t> sent = session.sendWaitingOperations();
    waiting = co_await sent;
  } catch (...) {
    // Not counted: the question says they may wait.
  }
  if (!waiting || *waiting > 0) {
    bool leave = false;
    try {
      QFuture<bool> answer = readyFuture(false);
      if (ask) answer = ask(unsentChangesQuestion(waiting));
      leave = co_await answer;
    } catch (...) {
      // A question that broke keeps the user signed in.
    }
    if (!leave) co_return;
  }
  const QFuture<void> signedOut = session.signOut();
  co_await signedOut;
}

}  // namespace carvelo
