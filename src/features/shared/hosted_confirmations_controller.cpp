/*
 * Reads the saved transactions from the repository, counts them by state and hands them to the
 * table model, then tells the panel through `changed`. Submit, redraft, discard and the manual
 * check pass through one runner, which performs the action, reports its outcome, frees the running
 * flag and reads the list again. Editing goes another way: it fetches the draft and passes it to
 * the callback that opens it. The running flag keeps these actions apart, while a separate flag
 * covers the time the discard question is open. The constructor reads nothing, so the owner has to
 * call reload() for the first list.
 */
#include "features/shared/hosted_confirmations_controller.h"

#include "app/app_scope.h"
#include "app/refreshing_write.h"
#include "app/workspace_access_session.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/hosted_confirmations_model.h"

#include <QPointer>

namespace carvelo {

QString confirmationExplanation(ConfirmationState state, const std::optional<QString>& reason,
                                const QString& commandType, std::optional<PartyKind> party) {
  switch (state) {
    case ConfirmationState::draft:
      return QStringLiteral("Draft on this device. Nothing is recorded until you submit it.");
    case ConfirmationState::pending:
      return QStringLiteral("Waiting for the server. Stock, cash and the invoice are not final yet.");
    case ConfirmationState::confirmed:
      return QStringLiteral("Confirmed by the server.");
    case ConfirmationState::rejected:
      break;
  }
  // Rejected leaves the switch and is worded here, because its text is put together from the
  // cause.
  return QStringLiteral("Rejected: ") + rejectionCause(reason, commandType, party) +
         QStringLiteral(". Nothing was recorded: no stock, cash, balance or invoice changed.");
}

QString confirmationExplanation(const HostedConfirmation& entry) {
  return confirmationExplanation(entry.state, entry.reason, entry.commandType, entry.refusedParty);
}

std::optional<ConfirmationSync> workspaceConfirmationSync(const AppScope& scope) {
  const std::shared_ptr<WorkspaceAccessSession>& session = scope.authenticatedWorkspaceSessionProvider();
  if (!session) return std::nullopt;
  // The callbacks hold the session weakly, so keeping them does not keep a closed session alive.
  // Once it is gone they report offline, and a sync request finishes at once without doing
  // anything.
  const std::weak_ptr<WorkspaceAccessSession> held = session;
  return ConfirmationSync{[held] {
                            const std::shared_ptr<WorkspaceAccessSession> open = held.lock();
                            return !open || open->offline();
                          },
                          [held] {
                            const std::shared_ptr<WorkspaceAccessSession> open = held.lock();
                            return open ? open->syncNow() : QtFuture::makeReadyFuture();
                          }};
}

HostedConfirmationsController::HostedConfirmationsController(AppScope& scope, HostedConfirmations& repository,
                                                             std::optional<ConfirmationSync> sync, QObject* parent)
    : QObject(parent),
      scope_(scope),
      repository_(repository),
      sync_(std::move(sync)),
      model_(new HostedConfirmationsModel(this)) {
  // The baseline publishSyncState() compares with; without it the first session change could be
  // missed or announced for nothing.
  couldCheck_ = canCheck();
  if (const std::shared_ptr<WorkspaceAccessSession>& session = scope_.authenticatedWorkspaceSessionProvider()) {
    connect(session.get(), &WorkspaceAccessSession::changed, this, &HostedConfirmationsController::publishSyncState);
  }
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  // A load that is already there counts as seen, so the next one with another generation is the
  // first to trigger a read from here.
  if (dashboard.hasData()) seenLoad_ = dashboard.generation;
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &HostedConfirmationsController::followDashboard);
}

void HostedConfirmationsController::followDashboard() {
  // Once per completed load: a hosted draft or a server answer can change the
  // list while the snapshot stays the same.
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  if (!dashboard.hasData() || seenLoad_ == dashboard.generation) return;
  seenLoad_ = dashboard.generation;
  reload();
}

void HostedConfirmationsController::publishSyncState() {
  // The session may signal changes that do not affect the check, so the panel is told just when
  // the answer flips.
  if (canCheck() == couldCheck_) return;
  couldCheck_ = canCheck();
  emit changed();
}

void HostedConfirmationsController::reload() {
  // Each read takes a number, and an answer counts only while its number is the latest. If reads 1
  // and 2 overlap and 2 answers first, 2 is shown; when 1 arrives, 1 != 2 and it is dropped,
  // failure included.
  const int read = ++reads_;
  whenFinishedOn(this, repository_.hostedConfirmations(), [this, read](QFuture<QList<HostedConfirmation>> done) {
    if (read != reads_) return;  // a newer read decides what is shown
    try {
      // Rethrows a failed read before the counters are touched, so the previous entries and counts
      // stay as they were and just readFailed_ changes.
      QList<HostedConfirmation> entries = done.result();
      pending_ = drafts_ = rejected_ = 0;
      for (const HostedConfirmation& entry : entries) {
        if (entry.state == ConfirmationState::pending) ++pending_;
        if (entry.state == ConfirmationState::draft) ++drafts_;
        if (entry.state == ConfirmationState::rejected) ++rejected_;
      }
      entries_ = entries;
      model_->show(std::move(entries));
      readFailed_ = false;
    } catch (...) {
      readFailed_ = true;
    }
    emit changed();
  });
}

QString HostedConfirmationsController::subtitle() const {
  // Parts with a zero count are left out: 2 pending, 0 drafts and 1 rejected give "2 waiting for
  // the server · 1 rejected". With confirmed entries alone the result is empty.
  if (!entries_) return {};
  QStringList parts;
  if (pending_ > 0) parts << QStringLiteral("%1 waiting for the server").arg(pending_);
  if (drafts_ > 0) parts << countText(drafts_, QStringLiteral("draft"), QStringLiteral("drafts"));
  if (rejected_ > 0) parts << QStringLiteral("%1 rejected").arg(rejected_);
  return parts.join(QStringLiteral(" \u00b7 "));
}

void HostedConfirmationsController::setRunning(bool running) {
  running_ = running;
  // Keeps the baseline in step with what `changed` is about to show, so a later session signal
  // does not announce the same answer again.
  couldCheck_ = canCheck();
  emit changed();
}

bool HostedConfirmationsController::canCheck() const {
  // A sync without an `offline` function counts as online.
  return sync_ && !running_ && !(sync_->offline && sync_->offline());
}

void HostedConfirmationsController::run(const std::function<QFuture<SnapshotPtr>()>& action,
                                        const QString& successMessage, const std::function<void()>& succeeded) {
  // Bound to the scope: the views refresh even when the panel has closed
  // meanwhile; a refused or queued action has changed them too.
  refreshingWrite(
      scope_, &scope_, action,
      [self = QPointer<HostedConfirmationsController>(this), successMessage, succeeded](const WriteOutcome& outcome) {
        // The write can outlive this controller; then there is nobody left to tell.
        if (!self) return;
        if (outcome.failure) {
          if (self->showMessage_) self->showMessage_(businessError(outcome.failure));
        } else if (!successMessage.isEmpty() && self->showMessage_) {
          self->showMessage_(successMessage);
        }
        // The flag is freed before `succeeded`, so a listener that starts another action from
        // there is not turned away. The read comes last and also follows a failure, since that can
        // have changed a draft's state.
        self->setRunning(false);
        if (!outcome.failure && succeeded) succeeded();
        self->reload();
      },
      WriteRefresh::afterAnyOutcome);
}

void HostedConfirmationsController::submit(const QString& draftId) {
  if (running_) return;
  setRunning(true);
  // A submitted draft that waits for the server or is refused ends as a failure.
  run([this, draftId] { return repository_.submitSaleDraft(draftId); }, QString(), [this] { emit saleConfirmed(); });
}

void HostedConfirmationsController::redraft(const QString& id) {
  if (running_) return;
  setRunning(true);
  run([this, id] { return repository_.redraftRejectedSale(id); }, kRedraftedText);
}

void HostedConfirmationsController::edit(const QString& draftId) {
  if (running_ || !editDraft_) return;
  setRunning(true);
  whenFinishedOn(this, repository_.saleDraft(draftId), [this](QFuture<CreateSaleCommand> read) {
    // Freed before the draft is handed over, so the panel is not held as running while the draft
    // is being edited.
    setRunning(false);
    try {
      // result() rethrows a failed read, which ends in the message below; the list is then read
      // again because the draft may no longer be as shown.
      editDraft_(read.result());
    } catch (...) {
      if (showMessage_) showMessage_(businessError(std::current_exception()));
      reload();
    }
  });
}

void HostedConfirmationsController::discard(const QString& draftId) {
  if (running_ || asking_ || !confirmDiscard_) return;
  asking_ = true;
  whenFinishedOn(this, confirmDiscard_(), [this, draftId](QFuture<bool> answer) {
    asking_ = false;
    // An open question does not set running_, so another action may have started since; the yes is
    // then dropped and the draft stays.
    if (!answeredYes(answer) || running_) return;
    setRunning(true);
    // Discarding yields no snapshot, so a null one is supplied to fit the type run() expects.
    run([this, draftId] { return repository_.discardSaleDraft(draftId).then([] { return SnapshotPtr(); }); },
        kDiscardedText);
  });
}

void HostedConfirmationsController::checkNow() {
  if (!canCheck()) return;
  setRunning(true);
  // A sync run hands back no snapshot; a cancelled one ended without a failure.
  const std::function<QFuture<void>()> syncNow = sync_->syncNow;
  run([syncNow] { return syncNow().onCanceled([] {}).then([] { return SnapshotPtr(); }); }, QString());
}

}  // namespace carvelo
