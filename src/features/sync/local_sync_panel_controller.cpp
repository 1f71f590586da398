/*
 * Runs the local sync panel's work without any widgets: it reads the status, keeps it with two row
 * models, and reports through the changed signal. Each read carries a generation number, so a late
 * result cannot replace a newer one. Authorization and review requests go through run, which
 * allows one action at a time, turns a failure into the feedback line and then starts a fresh
 * status read. A conflict goes from evidence to reason to recorded request, each step starting
 * when the previous future finishes.
 */
#include "features/sync/local_sync_panel_controller.h"

#include "core/async/futures.h"

#include <QPromise>
#include <QStringList>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

// A read the panel was not given fails like one that could not run.
template <typename T, typename... Params, typename... Args>
QFuture<T> called(const std::function<QFuture<T>(Params...)>& read, const Args&... args) {
  // Calling an empty std::function would throw on the spot. A failed future sends the absent read
  // through the same catch blocks as a read that ran and failed.
  if (!read) {
    return failedFuture<T>(std::make_exception_ptr(StateError(QStringLiteral("No workspace database is open."))));
  }
  return read(args...);
}

}  // namespace

LocalSyncPanelController::LocalSyncPanelController(LocalSyncReads reads,
                                                   std::function<std::shared_ptr<IdentitySession>()> identity,
                                                   Dialogs dialogs, QObject* parent)
    : QObject(parent), reads_(std::move(reads)), dialogs_(std::move(dialogs)) {
  // Nobody can be connected to changed yet, so an owner must read the state itself once after
  // construction.
  currentRead_ = readStatus();
  try {
    // An empty factory, a null result and a standard exception all end the same way, with no
    // identity.
    identity_ = identity ? identity() : nullptr;
  } catch (const std::exception&) {
    // The identity configuration is not valid: the card says so instead.
    identity_ = nullptr;
  }
  if (identity_) {
    // Connected before restore, so a change reported during that call is already passed on.
    connect(identity_.get(), &IdentitySession::changed, this, &LocalSyncPanelController::changed);
    // Its outcome shows through the controller's own state.
    identity_->restore();
  }
}

LocalSyncPanelController::~LocalSyncPanelController() {
  // The session is shared and may outlive this object. Disconnecting first keeps its signals away
  // while the members are being destroyed; QObject itself would drop the connection only after
  // that.
  if (identity_) disconnect(identity_.get(), nullptr, this, nullptr);
}

QString LocalSyncPanelController::shopLine() const {
  return QStringLiteral("Shop: ") + (status_ ? status_->shopId : QString());
}

QString LocalSyncPanelController::deviceLine() const {
  return QStringLiteral("Device: ") + (status_ ? status_->deviceId : QString());
}

// Counts of 3 for "queued" and 1 for "failed" would give "Local operations: queued: 3 · failed:
// 1", in the order of outboxCounts. With no status or no counts the label stands alone.
QString LocalSyncPanelController::operationsLine() const {
  QStringList items;
  if (status_) {
    for (const auto& [state, count] : status_->outboxCounts) {
      items.append(state + QStringLiteral(": ") + QString::number(count));
    }
  }
  return QStringLiteral("Local operations: ") + items.join(kDot);
}

QString LocalSyncPanelController::lastSyncLine() const {
  const std::optional<QString> last = status_ ? status_->lastSuccessfulSync : std::nullopt;
  return QStringLiteral("Last successful reconciliation: ") + last.value_or(QStringLiteral("Never"));
}

QString LocalSyncPanelController::bootstrapLine() const {
  if (!status_ || !status_->bootstrapStatus) return QString();
  return QStringLiteral("Bootstrap: ") + *status_->bootstrapStatus;
}

QString LocalSyncPanelController::downloadLabel() const {
  // A missing status or bootstrap value compares unequal to "building", so it gets the download
  // label.
  const bool building = status_ && status_->bootstrapStatus == QStringLiteral("building");
  return building ? kContinueRebuildLabel : kDownloadLabel;
}

void LocalSyncPanelController::reload() { currentRead_ = readStatus(); }

// Reads the status, and for a workspace without ids provisions it and reads once more. A second
// "uninitialized" error lands in readAgain's catch-all and counts as failed, so this cannot loop.
// The returned future ends without an error in every case; the outcome is in state_.
QFuture<void> LocalSyncPanelController::readStatus() {
  const quint64 generation = ++readGeneration_;
  setStatus(StatusState::pending, std::nullopt);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();

  // Only the latest read is shown; an older one just ends.
  const auto finish = [this, generation, promise](std::optional<LocalSyncStatus> read) {
    // If read 5 starts while read 4 is still running, 4 no longer equals readGeneration_ and its
    // result is dropped. Its promise is finished all the same, so an action waiting for it can go
    // on.
    if (generation == readGeneration_) {
      setStatus(read ? StatusState::loaded : StatusState::failed, std::move(read));
    }
    promise->finish();
  };
  const auto readAgain = [this, finish] {
    whenFinishedOn(this, called(reads_.status), [finish](QFuture<LocalSyncStatus> second) {
      try {
        finish(finishedResult(second));
      } catch (...) {
        finish(std::nullopt);
      }
    });
  };
  whenFinishedOn(this, called(reads_.status), [this, finish, readAgain](QFuture<LocalSyncStatus> first) {
    try {
      finish(finishedResult(first));
    } catch (const UninitializedLocalWorkspace&) {
      // A new workspace gets its ids on the repository's first use; once.
      whenFinishedOn(this, called(reads_.provision), [finish, readAgain](QFuture<void> provisioned) {
        try {
          // The future is already finished, so this does not block; it rethrows a provisioning
          // error.
          provisioned.waitForFinished();
        } catch (...) {
          finish(std::nullopt);
          return;
        }
        readAgain();
      });
    } catch (...) {
      finish(std::nullopt);
    }
  });
  return done;
}

// The one place where state, status and both row models change, all before changed is emitted, so
// a listener sees them in step. Without a status the models are emptied, so a pending or failed
// read leaves no old rows. message_ is left alone and so survives the reload after an action.
void LocalSyncPanelController::setStatus(StatusState state, std::optional<LocalSyncStatus> status) {
  state_ = state;
  status_ = std::move(status);
  QList<SyncRow> operations;
  QList<SyncRow> conflicts;
  if (status_) {
    for (const LocalOperationSummary& row : status_->recentOperations) {
      operations.append({row.type + kDot + row.state,
                         row.operationId + QLatin1Char('\n') + row.lastError.value_or(kNoError), row.operationId});
    }
    for (const ConflictSummary& row : status_->conflicts) {
      // The last value is the conflict's own id, the kind openConflict takes, not the operation's
      // id shown in the row.
      conflicts.append({row.code + kDot + row.status, row.operationId, row.id});
    }
  }
  operations_.setRows(std::move(operations));
  conflicts_.setRows(std::move(conflicts));
  emit changed();
}

QFuture<void> LocalSyncPanelController::run(std::function<QFuture<void>()> action) {
  // A call during another action drops the new one and returns a finished future, which looks just
  // like success to the caller.
  if (busy_) return QtFuture::makeReadyFuture();
  busy_ = true;
  message_.reset();
  emit changed();
  const QFuture<void> outcome = startedOrFailed(action);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  whenFinishedOn(this, outcome, [this, promise](QFuture<void> finished) {
    try {
      finished.waitForFinished();
    } catch (...) {
      message_ = kFailed;
    }
    // Cleared before changed is emitted, so listeners find the actions available again. The
    // returned future ends once the new read has started, not when it is done.
    busy_ = false;
    emit changed();
    reload();
    promise->finish();
  });
  return done;
}

std::function<QFuture<void>()> LocalSyncPanelController::deviceRequest() {
  if (busy_) return {};
  return [this] { return authorize(); };
}

QFuture<void> LocalSyncPanelController::authorize() {
  return run([this] {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> refused = promise->future();
    // Waits for the read that is current when the action starts, whether it succeeds or fails. The
    // two errors below differ only inside the future: run replaces either with kFailed.
    whenFinishedOn(this, currentRead_, [this, promise](QFuture<void>) {
      if (!identity_ || !identity_->identity()) {
        promise->setException(std::make_exception_ptr(StateError(kSignInFirst)));
      } else {
        // The service transport needs the service address, the workspace's
        // ids and the identity, and this panel is given none: nothing is sent.
        promise->setException(std::make_exception_ptr(StateError(kNoTransport)));
      }
      promise->finish();
    });
    return refused;
  });
}

void LocalSyncPanelController::openConflict(const QString& conflictId) {
  // The id is captured by value, because the caller's reference may be gone when the read ends.
  whenFinishedOn(this, called(reads_.evidence, conflictId), [this, conflictId](QFuture<Json> read) {
    Json evidence;
    try {
      evidence = finishedResult(read);
    } catch (...) {
      // A failed evidence read opens nothing and says nothing.
      return;
    }
    if (!dialogs_.showEvidence) return;
    whenFinishedOn(this, dialogs_.showEvidence(evidence), [this, conflictId](QFuture<bool> answer) {
      if (answeredYes(answer)) requestReview(conflictId);
    });
  });
}

void LocalSyncPanelController::requestReview(const QString& conflictId) {
  if (!dialogs_.askReviewReason) return;
  whenFinishedOn(this, dialogs_.askReviewReason(), [this, conflictId](QFuture<std::optional<QString>> answer) {
    std::optional<QString> reason;
    try {
      reason = finishedResult(answer);
    } catch (...) {
      return;
    }
    if (!reason) return;
    // A reason of none means cancelled and never gets here. Going through run clears the old
    // message first and reloads the status afterwards.
    run([this, conflictId, reason = *reason] {
      auto promise = std::make_shared<QPromise<void>>();
      promise->start();
      QFuture<void> recorded = promise->future();
      whenFinishedOn(this, called(reads_.prepareReview, conflictId, reason), [this, promise](QFuture<QString> review) {
        try {
          const QString id = finishedResult(review);
          // Set before the promise finishes, so the changed signal that run emits next already
          // shows it; run overwrites the message only on failure.
          message_ = QStringLiteral("Review ") + id +
                     QStringLiteral(" recorded. Authorized financial correction and approval are still required.");
        } catch (...) {
          promise->setException(std::current_exception());
        }
        promise->finish();
      });
      return recorded;
    });
  });
}

}  // namespace carvelo
