/*
 * Runs backup export, preview, retention and discarding as asynchronous steps over one shared
 * State. Callbacks hold that State, not the controller, so work that is still running when the
 * controller is destroyed can finish and clean up. An operation sets `busy`, announces it, starts
 * its work and ends in finishOperation(), also when it fails. A recovery goes from inspectBackup()
 * to a held preview, and from there to either retainRecovery() or discardPreview(). Exceptions do
 * not reach the caller of these operations; they become one of the fixed messages.
 */
#include "features/settings/protected_backup_controller.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/backup_recovery_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <utility>

namespace carvelo {

// Everything an operation needs after the controller is gone, including the services. `shown`
// turns false in the controller's destructor, and from then on notifications and messages are
// dropped.
struct ProtectedBackupController::State {
  ProtectedBackupServices services;
  QPointer<ProtectedBackupController> owner;
  bool shown = true;
  QString backupPassphrase;
  QString confirmation;
  QString originalPassphrase;
  std::shared_ptr<WorkspaceRecovery> recovery;
  RecoveryPreviewPtr preview;
  std::optional<RecoveredWorkspace> retained;
  std::optional<int> retention;
  bool busy = false;
  // Counts operations, so that progress reported late by one is not taken
  // for the next one's.
  int operation = 0;
  std::optional<int> progress;
  std::optional<QString> message;

  void notify() {
    if (shown && owner) emit owner->changed();
  }
  void setMessage(const QString& text) {
    if (shown) message = text;
  }
  WorkspaceRecovery& recoveryService() {
    // Made on first use: its protected paths then collect every picked file.
    if (!recovery) recovery = services.backups->recovery(services.supportDirectory);
    return *recovery;
  }
  // Closes a preview and ignores any failure.
  void disposePreview() {
    // The member is emptied before close() runs, so a close that throws leaves no half-closed
    // preview behind in the state.
    RecoveryPreviewPtr open = std::move(preview);
    preview.reset();
    if (!open) return;
    try {
      open->close();
    } catch (...) {
    }
  }
  // Callers check `busy` first. The message of the previous operation is dropped here, so a later
  // message belongs to the current one.
  void startOperation() {
    busy = true;
    ++operation;
    progress.reset();
    message.reset();
  }
  // The common end of each operation. Without a controller there is nobody to notify, and what
  // remains to be done is closing a preview that is still held.
  void finishOperation() {
    if (!shown) {
      disposePreview();
      return;
    }
    busy = false;
    progress.reset();
    notify();
  }
};

namespace {

using StatePtr = std::shared_ptr<ProtectedBackupController::State>;

// The result, or the stored failure; a cancelled future is a failure too.
template <typename T>
T resultOf(QFuture<T> future) {
  // Asking a future without a result for one is not allowed. Waiting on it rethrows the exception
  // it stored; if there is none, the future was cancelled and the throw below reports that.
  if (future.resultCount() == 0) {
    future.waitForFinished();
    throw StateError(QStringLiteral("The operation was cancelled."));
  }
  return future.result();
}

// Wipes a passphrase taken for an operation however the operation ends.
class WipedOnExit {
 public:
  // Keeps references, so both the text and the backups must outlive the guard. Callers therefore
  // declare it after the string it wipes.
  WipedOnExit(const WorkspaceBackups& backups, QString& text) : backups_(backups), text_(text) {}
  ~WipedOnExit() { backups_.wipe(text_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  const WorkspaceBackups& backups_;
  QString& text_;
};

// Holds a passphrase in storage of its own, so that wiping it reaches the
// only copy; the text it replaces is wiped first.
void keepSecret(const WorkspaceBackups& backups, QString& kept, const QString& text) {
  backups.wipe(kept);
  // Building from the raw characters forces a real copy. A plain assignment would share the buffer
  // with the caller's string, and wiping would then miss the characters there.
  kept = QString(text.constData(), text.size());
}

// Reports the operation's share done to the panel. The worker's calls reach
// the UI thread as queued calls, one per whole percent, which a closed panel
// or a later operation ignores.
BackupProgress progressOf(const StatePtr& state) {
  // A weak pointer, so that a progress callback kept by a worker does not prolong the life of the
  // state.
  const std::weak_ptr<ProtectedBackupController::State> weak = state;
  // Read now to mark the reports with their operation, which is why progressOf must be called
  // after startOperation().
  const int operation = state->operation;
  // Starts at -1 so that 0 percent counts as new and is reported. It is shared because the
  // callback can be copied, and the copies must agree on the last percentage.
  auto shown = std::make_shared<int>(-1);
  return [weak, operation, shown](std::int64_t done, std::int64_t total) {
    // Whole percents, rounded down: 10 to 19 of 1000 all give 1 and queue one call. An empty total
    // counts as complete, which also avoids dividing by zero.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    QCoreApplication* application = QCoreApplication::instance();
    if (percent == *shown || application == nullptr) return;
    *shown = percent;
    QMetaObject::invokeMethod(
        application,
        [weak, operation, percent] {
          const StatePtr state = weak.lock();
          if (!state || !state->busy || state->operation != operation) return;
          state->progress = percent;
          state->notify();
        },
        Qt::QueuedConnection);
  };
}

// The length is counted in UTF-16 units, so a character outside the basic plane, such as an emoji,
// counts as two. Both limits are inclusive: 12 and 1024 pass, 11 and 1025 do not.
bool acceptablePassphrase(const QString& passphrase) {
  return passphrase.size() >= ProtectedBackupController::kPassphraseMin &&
         passphrase.size() <= ProtectedBackupController::kPassphraseMax;
}

// The existing support directory with its links resolved.
QString scratchRoot(const ProtectedBackupServices& services) {
  const QString directory = services.supportDirectory();
  if (directory.isEmpty() || !QDir().mkpath(directory)) {
    throw StateError(QStringLiteral("The application support directory is unavailable."));
  }
  // An empty canonical path means that the directory does not exist or cannot be resolved, even
  // though mkpath reported success.
  const QString resolved = QFileInfo(directory).canonicalFilePath();
  if (resolved.isEmpty()) throw StateError(QStringLiteral("The application support directory is unavailable."));
  return resolved;
}

// Ends a preview attempt once a picker has been asked for a source. The source is closed before
// `busy` is cleared, so a new pick cannot start while the old source is still open. If closing
// fails, its message replaces an earlier one.
void closeSourceAndFinish(const StatePtr& state) {
  try {
    if (state->services.picker) state->services.picker->closeBackupSource();
  } catch (...) {
    state->setMessage(backup_messages::recoveryFailed);
  }
  state->finishOperation();
}

void previewFailed(const StatePtr& state) {
  state->setMessage(backup_messages::recoveryFailed);
  closeSourceAndFinish(state);
}

}  // namespace

// Two states give "{failed: 1, queued: 4}", for example.
QString formatStateCounts(const RecoveryStateCounts& counts) {
  QStringList pairs;
  for (const auto& [stateName, count] : counts) pairs.append(stateName + QStringLiteral(": ") + QString::number(count));
  return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QStringList recoverySummaryLines(const RecoverySummary& summary) {
  const QString notRecorded = QStringLiteral("not recorded");
  return {
      QStringLiteral("Source shop: ") + summary.shopId.value_or(notRecorded),
      QStringLiteral("Source device: ") + summary.deviceId.value_or(notRecorded),
      QStringLiteral("Schema: ") + QString::number(summary.schemaVersion) + QStringLiteral(" (not migrated)"),
      QStringLiteral("Unsynced local operations: ") + QString::number(summary.unsynced()),
      QStringLiteral("Pending transactions by state: ") + formatStateCounts(summary.outboxCounts),
      QStringLiteral("Wire parts by state (not additional operations): ") + formatStateCounts(summary.wireOutboxCounts),
  };
}

QString backupFileName(std::int64_t nowMs) {
  return QStringLiteral("carvelo-") + QString::number(nowMs) + QStringLiteral(".carvelobackup");
}

ProtectedBackupController::ProtectedBackupController(ProtectedBackupServices services, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->services = std::move(services);
  state_->owner = this;
}

ProtectedBackupController::~ProtectedBackupController() {
  // Set first, so that nothing that follows, here or in a pending callback, reaches for the panel
  // again.
  state_->shown = false;
  const WorkspaceBackups& backups = *state_->services.backups;
  backups.wipe(state_->backupPassphrase);
  backups.wipe(state_->confirmation);
  backups.wipe(state_->originalPassphrase);
  // A running operation closes its preview when it finishes.
  if (!state_->busy) state_->disposePreview();
}

const QString& ProtectedBackupController::backupPassphrase() const { return state_->backupPassphrase; }
const QString& ProtectedBackupController::confirmation() const { return state_->confirmation; }
const QString& ProtectedBackupController::originalPassphrase() const { return state_->originalPassphrase; }
// Not cut here: an over-long entry is refused, never silently shortened.
void ProtectedBackupController::setBackupPassphrase(const QString& text) {
  keepSecret(*state_->services.backups, state_->backupPassphrase, text);
}
void ProtectedBackupController::setConfirmation(const QString& text) {
  keepSecret(*state_->services.backups, state_->confirmation, text);
}
void ProtectedBackupController::setOriginalPassphrase(const QString& text) {
  keepSecret(*state_->services.backups, state_->originalPassphrase, text);
}

std::optional<int> ProtectedBackupController::retention() const { return state_->retention; }
void ProtectedBackupController::setRetention(std::optional<int> keep) {
  // retainRecovery() reads this value only after its first step has finished, so a change during
  // an operation would alter what that operation deletes.
  if (state_->busy) return;
  state_->retention = keep;
  state_->notify();
}

bool ProtectedBackupController::isBusy() const { return state_->busy; }
std::optional<int> ProtectedBackupController::progress() const { return state_->progress; }
std::optional<QString> ProtectedBackupController::message() const { return state_->message; }
RecoveryPreviewPtr ProtectedBackupController::preview() const { return state_->preview; }
std::optional<RecoveredWorkspace> ProtectedBackupController::retainedWorkspace() const { return state_->retained; }

// Encrypts into the scratch folder first and then offers the finished file for saving. Both
// passphrases are moved out of the state at once, so they have to be typed again after a mismatch
// as well as after a run.
void ProtectedBackupController::exportBackup() {
  const StatePtr state = state_;
  if (state->busy) return;
  QString passphrase = std::exchange(state->backupPassphrase, QString());
  QString confirmation = std::exchange(state->confirmation, QString());
  // These guards wipe the local strings on each return path of this function. They are destroyed
  // before `state`, which owns the services they refer to.
  const WipedOnExit wipePassphrase(*state->services.backups, passphrase);
  const WipedOnExit wipeConfirmation(*state->services.backups, confirmation);
  if (!acceptablePassphrase(passphrase) || passphrase != confirmation) {
    state->message = backup_messages::passphraseMismatch;
    state->notify();
    return;
  }
  state->startOperation();
  state->notify();

  QFuture<std::shared_ptr<EncryptedBackupFile>> encrypted;
  try {
    // Failures before the work is under way, such as a missing support directory, are thrown here;
    // later ones arrive through the future and surface in resultOf().
    encrypted = state->services.backups->exportEncrypted(passphrase, scratchRoot(state->services), progressOf(state));
  } catch (...) {
    state->setMessage(backup_messages::exportFailed);
    state->finishOperation();
    return;
  }
  whenFinishedOnThisThread(encrypted, [state](QFuture<std::shared_ptr<EncryptedBackupFile>> done) {
    std::shared_ptr<EncryptedBackupFile> file;
    try {
      file = resultOf(done);
      // A panel that went away offers nothing for saving.
      if (state->shown) {
        const bool saved = state->services.exporter->saveFile(file->path(), backupFileName(state->services.nowMs()),
                                                              QStringLiteral("carvelobackup"));
        // A false result from the exporter is reported as a cancelled export, while an exception
        // is reported as a failed one.
        state->setMessage(saved ? backup_messages::saved : backup_messages::exportCancelled);
      }
    } catch (...) {
      state->setMessage(backup_messages::exportFailed);
    }
    // Saved or not, the encrypted copy in the scratch folder goes now.
    if (file) file->remove();
    state->finishOperation();
  });
}

// Replaces the current preview with one made from a newly picked file. The old preview and the
// retained result are given up before the dialog opens, so cancelling it does not bring them back.
void ProtectedBackupController::inspectBackup() {
  const StatePtr state = state_;
  if (state->busy) return;
  QString passphrase = std::exchange(state->originalPassphrase, QString());
  const WipedOnExit wipePassphrase(*state->services.backups, passphrase);
  if (!acceptablePassphrase(passphrase)) {
    state->message = backup_messages::originalPassphrase;
    state->notify();
    return;
  }
  state->startOperation();
  state->retained.reset();
  state->notify();

  std::shared_ptr<BackupImportSource> source;
  try {
    // Taken out of the state before closing. If close() throws, the attempt ends with the failure
    // message and no file is asked for.
    RecoveryPreviewPtr previous = std::move(state->preview);
    state->preview.reset();
    if (previous) previous->close();
    source = state->services.picker->pickBackupSource();
  } catch (...) {
    previewFailed(state);
    return;
  }
  // Nothing was picked, so there is no source to close and the operation finishes directly.
  if (!source) {
    state->setMessage(backup_messages::importCancelled);
    state->finishOperation();
    return;
  }
  // The controller may have been destroyed while the dialog was open. The picked source is then
  // closed without being read.
  if (!state->shown) {
    closeSourceAndFinish(state);
    return;
  }
  QFuture<RecoveryPreviewPtr> previewing;
  try {
    previewing = state->recoveryService().preview(source, passphrase, progressOf(state));
  } catch (...) {
    previewFailed(state);
    return;
  }
  // A preview that arrives after the panel has gone has no owner, so it is closed on the spot. The
  // source is closed in either case, whether or not the preview succeeded.
  whenFinishedOnThisThread(previewing, [state](QFuture<RecoveryPreviewPtr> done) {
    try {
      RecoveryPreviewPtr made = resultOf(done);
      if (state->shown) {
        state->preview = std::move(made);
      } else {
        try {
          made->close();
        } catch (...) {
        }
      }
    } catch (...) {
      state->setMessage(backup_messages::recoveryFailed);
    }
    closeSourceAndFinish(state);
  });
}

// Works in two steps under one `busy` period: first keep the previewed workspace, then prune older
// ones. Without a preview it does nothing.
void ProtectedBackupController::retainRecovery() {
  const StatePtr state = state_;
  if (state->busy || !state->preview) return;
  state->startOperation();
  state->notify();

  QFuture<RecoveredWorkspace> retaining;
  try {
    retaining = state->recoveryService().retain(state->preview);
  } catch (...) {
    state->setMessage(backup_messages::recoveryFailed);
    state->finishOperation();
    return;
  }
  whenFinishedOnThisThread(retaining, [state](QFuture<RecoveredWorkspace> done) {
    try {
      RecoveredWorkspace workspace = resultOf(done);
      // The preview is dropped only once retaining has succeeded. After a failure it stays, so the
      // user can try again or discard it.
      state->preview.reset();
      state->retained = std::move(workspace);
    } catch (...) {
      state->setMessage(backup_messages::recoveryFailed);
      state->finishOperation();
      return;
    }
    QFuture<int> pruning;
    try {
      // Starts only after the new workspace is recorded in `retained`. A failure from here on
      // therefore gives the retention message and keeps the workspace on display.
      pruning = state->recoveryService().applyRetention(state->retention);
    } catch (...) {
      state->setMessage(backup_messages::retentionIncomplete);
      state->finishOperation();
      return;
    }
    whenFinishedOnThisThread(pruning, [state](QFuture<int> pruned) {
      try {
        resultOf(pruned);
        state->setMessage(backup_messages::retained);
      } catch (...) {
        state->setMessage(backup_messages::retentionIncomplete);
      }
      state->finishOperation();
    });
  });
}

// Closes the preview synchronously. It sets the flags itself instead of calling startOperation(),
// so the message already on display stays unless closing fails.
void ProtectedBackupController::discardPreview() {
  const StatePtr state = state_;
  if (state->busy) return;
  state->busy = true;
  ++state->operation;
  state->notify();
  try {
    if (state->preview) state->preview->close();
    // Skipped when close() throws, so the preview remains available for another attempt.
    state->preview.reset();
  } catch (...) {
    state->setMessage(backup_messages::stagingNotRemoved);
  }
  state->finishOperation();
}

}  // namespace carvelo
