/*
 * Holds the inputs, message, busy flag and operation keys that the forms of a ledger workspace
 * share, and sends their commands. Setters store a text and signal a change only if it differs. A
 * submission marks the screen busy, waits for the ledger's answer without blocking, then sets the
 * message and runs the caller's callback. While it lives, the controller reports unsaved changes
 * and running writes to the draft guard.
 */
#include "features/ledger/operations_controller.h"

#include "app/app_scope.h"
#include "core/async/futures.h"
#include "core/support/validation_exceptions.h"
#include "features/shared/failure_sentences.h"

namespace carvelo {

OperationsController::OperationsController(AppScope& scope, LedgerWorkspace workspace, QObject* parent)
    : QObject(parent), scope_(scope), workspace_(workspace) {
  MedicineDraftGuard& guard = scope_.medicineDraftGuardProvider();
  guard.registerChanges(this, [this] { return hasChanges(); });
  guard.registerBlocking(this, [this] { return busy_; });
}

// The guard's callbacks capture this object, so they must be removed before it is gone.
OperationsController::~OperationsController() { scope_.medicineDraftGuardProvider().unregister(this); }

QString OperationsController::title() const {
  switch (workspace_) {
    case LedgerWorkspace::returns:
      return QStringLiteral("Returns");
    case LedgerWorkspace::expenses:
      return QStringLiteral("Expenses");
    case LedgerWorkspace::reminders:
      return QStringLiteral("Follow-up Reminders");
    case LedgerWorkspace::payments:
      return QStringLiteral("Payments & Balances");
  }
  return {};
}

bool OperationsController::holdsDraft() const {
  return workspace_ == LedgerWorkspace::returns || workspace_ == LedgerWorkspace::expenses;
}

void OperationsController::showSnapshot(const SnapshotPtr& snapshot) {
  // The same snapshot delivered twice is dropped, which spares the listeners a rebuild.
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  emit snapshotChanged();
}

void OperationsController::setInput(QString& input, const QString& text) {
  // Also ends the loop in which a field reports a text that the controller has just given it.
  if (input == text) return;
  input = text;
  emit changed();
}

void OperationsController::setAmountText(const QString& text) { setInput(amount_, text); }
void OperationsController::setReasonText(const QString& text) { setInput(reason_, text); }
void OperationsController::setDateText(const QString& text) { setInput(date_, text); }
void OperationsController::setMessage(const QString& text) { setInput(message_, text); }

// Without a dialog installed the answer is no, so nothing is recorded or discarded unasked.
QFuture<bool> OperationsController::confirm(const QString& title, const QString& body, bool destructive) const {
  return confirm_ ? confirm_(title, body, destructive) : readyFuture(false);
}

void OperationsController::clearDraft() {
  if (busy_ || asking_) return;
  if (!hasChanges()) {
    clearNow();
    return;
  }
  // Stops a second click from opening a second question; it is lifted on either answer.
  asking_ = true;
  whenFinishedOn(this, confirm(kClearDraftTitle, kClearDraftText, true), [this](const QFuture<bool>& answer) {
    asking_ = false;
    if (answeredYes(answer)) clearNow();
  });
}

void OperationsController::clearNow() {
  amount_.clear();
  reason_.clear();
  date_.clear();
  message_.clear();
  // What is typed next is a new entry, so it must not go out under a key of the discarded one.
  keys_.renewAll();
  // Sent before the general change signal, so the expense form has refilled the date by the time
  // the views refresh.
  emit draftCleared();
  emit changed();
}

void OperationsController::submit(const LedgerCommand& command, bool clear, std::function<void()> succeeded,
                                  std::function<void()> failed) {
  // A second command during a write is dropped, and neither of its callbacks runs.
  if (busy_) return;
  busy_ = true;
  message_.clear();
  emit changed();
  // Bound to the screen: nothing is touched once it has closed.
  whenFinishedOn(
      this, scope_.ledgerCommands().submit(command),
      [this, clear, succeeded = std::move(succeeded), failed = std::move(failed)](QFuture<SnapshotPtr> done) {
        // Lifted before the callbacks and the change signal, so whatever they trigger finds the
        // screen idle.
        busy_ = false;
        try {
          // The future has already finished, so this does not block; it rethrows a stored failure
          // into the catch below.
          done.waitForFinished();
          if (clear) {
            // The date stays, ready for another entry of the same day.
            amount_.clear();
            reason_.clear();
          }
          message_ = kSavedText;
          if (succeeded) succeeded();
        } catch (...) {
          message_ = refusalText(std::current_exception());
          if (failed) failed();
        }
        emit changed();
        if (showMessage_) showMessage_(message_);
      });
}

}  // namespace carvelo
