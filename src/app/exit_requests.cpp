/*
 * Connects the host's exit question to the draft guard's asynchronous answer.
 */
#include "app/exit_requests.h"

#include "app/medicine_draft_guard.h"

#include <QPointer>

namespace carvelo {

void answerExitRequests(MethodChannel& channel, MedicineDraftGuard& guard, QObject* context) {
  // The handler holds guard by reference, so guard must outlive it; a destroyed context turns the
  // QPointer null and the call is answered as not implemented.
  channel.setMethodCallHandler(
      [&guard, context = QPointer<QObject>(context)](const MethodCall& call, MethodResult result) {
        if (call.method != "confirmExit" || !context) {
          result.notImplemented();
          return;
        }
        guard.confirmExit(context).then(context.data(), [result](bool mayExit) mutable { result.success(mayExit); });
      });
}

}  // namespace carvelo
