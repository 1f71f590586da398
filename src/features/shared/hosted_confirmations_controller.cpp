#include "features/shared/hosted_confirmations_controller.h"

#include "app/app_scope.h"
#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "features/shared/failure_sentences.h"

#include <QPointer>

namespace carvelo {

namespace {

QString rejectionCause(const std::optional<QString>& reason) {
  if (!reason) return QStringLiteral("the server could not apply it");
  if (*reason == QStringLiteral("insufficientStock")) {
    return QStringLiteral("not enough stock when the server received it (it may have been sold on another device)");
  }
  if (*reason == QStringLiteral("versionMismatch") || *reason == QStringLiteral("staleVersion")) {
    return QStringLiteral("the record changed on another device first");
  }
  if (*reason == QStringLiteral("batchNotFound")) return QStringLiteral("the batch no longer exists");
  return QStringLiteral("the server could not apply it (") + *reason + QLatin1Char(')');
}

}  // namespace

QString confirmationExplanation(ConfirmationState state, const std::optional<QString>& reason) {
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
  return QStringLiteral("Rejected: ") + rejectionCause(reason) +
         QStringLiteral(". Nothing was recorded: no stock, cash, balance or invoice changed.");
}

HostedConfirmationsController::HostedConfirmationsController(AppScope& scope, HostedConfirmations& repository,
                                                             std::optional<ConfirmationSync> sync, QObject* parent)
    : QObject(parent), scope_(scope), repository_(repository), sync_(std::move(sync)) {}

void HostedConfirmationsController::reload() {
  const int read = ++reads_;
  whenFinishedOn(this, repository_.hostedConfirmations(), [this, read](QFuture<QList<HostedConfirmation>> done) {
    if (read != reads_) return;  // a newer read decides what is shown
    try {
      entries_ = done.result();
      readFailed_ = false;
    } catch (...) {
      readFailed_ = true;
    }
    emit changed();
  });
}

QString HostedConfirmationsController::subtitle() const {
  if (!entries_) return {};
  int pending = 0;
  int drafts = 0;
  int rejected = 0;
  for (const HostedConfirmation& entry : *entries_) {
    if (entry.state == ConfirmationState::pending) ++pending;
    if (entry.state == ConfirmationState::draft) ++drafts;
    if (entry.state == ConfirmationState::rejected) ++rejected;
  }
  QStringList parts;
  if (pending > 0) parts << QStringLiteral("%1 waiting for the server").arg(pending);
  if (drafts > 0) parts << countText(drafts, QStringLiteral("draft"), QStringLiteral("drafts"));
  if (rejected > 0) parts << QStringLiteral("%1 rejected").arg(rejected);
  return parts.join(QStringLiteral(" \u00b7 "));
}

bool HostedConfirmationsController::startsExpanded() const {
  return entries_ && std::any_of(entries_->begin(), entries_->end(), [](const HostedConfirmation& entry) {
           return entry.state == ConfirmationState::rejected;
         });
}

bool HostedConfirmationsController::canCheck() const {
  return sync_ && !running_ && !(sync_->offline && sync_->offline());
}

void HostedConfirmationsController::run(const std::function<QFuture<SnapshotPtr>()>& action,
                                        const QString& successMessage) {
  // Bound to the scope: the views refresh even when the panel has closed
  // meanwhile; a refused or queued action has changed them too.
  refreshingWrite(
      scope_, &scope_, action,
      [self = QPointer<HostedConfirmationsController>(this), successMessage](const WriteOutcome& outcome) {
        if (!self) return;
        if (outcome.failure) {
          if (self->showMessage_) self->showMessage_(businessError(outcome.failure));
        } else if (!successMessage.isEmpty() && self->showMessage_) {
          self->showMessage_(successMessage);
        }
        self->running_ = false;
        emit self->changed();
        self->reload();
      },
      WriteRefresh::afterAnyOutcome);
}

void HostedConfirmationsController::submit(const QString& draftId) {
  if (running_) return;
  running_ = true;
  emit changed();
  run([this, draftId] { return repository_.submitSaleDraft(draftId); }, QString());
}

void HostedConfirmationsController::redraft(const QString& id) {
  if (running_) return;
  running_ = true;
  emit changed();
  run([this, id] { return repository_.redraftRejectedSale(id); }, kRedraftedText);
}

void HostedConfirmationsController::checkNow() {
  if (!canCheck()) return;
  running_ = true;
  emit changed();
  // A sync run hands back no snapshot; a cancelled one ended without a failure.
  const std::function<QFuture<void>()> syncNow = sync_->syncNow;
  run([syncNow] { return syncNow().onCanceled([] {}).then([] { return SnapshotPtr(); }); }, QString());
}

}  // namespace carvelo
