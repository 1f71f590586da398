/*
 * Keeps the host's visible notifications in step with the latest snapshot while the app is in the
 * foreground. A new snapshot, a return to the foreground or a successful switch change queues work
 * that publishes or clears. That work carries the generation_ it was queued under, and a change of
 * foreground or snapshot, or disposal, raises the number, so outdated work drops out.
 * ForegroundNotificationsScope wraps this for one workspace: it queues the scope's activation
 * first, and on disposal the clearing and then the end of the session.
 */
#include "app/foreground_notifications.h"

#include "app/app_scope.h"
#include "app/queued_host_change.h"
#include "core/async/futures.h"
#include "core/support/digest_key.h"
#include "data/repositories.h"

#include <QPointer>

#include <utility>

namespace carvelo {

ForegroundNotifications::ForegroundNotifications(NotificationTaskQueue& queue,
                                                 std::shared_ptr<AndroidNotifications> client, QString workspaceKey,
                                                 QObject* parent)
    : QObject(parent), queue_(queue), client_(std::move(client)), workspaceKey_(std::move(workspaceKey)) {}

// Work queued under generation 4 stops counting as soon as a new snapshot makes it 5, even if the
// app stays in the foreground.
bool ForegroundNotifications::current(std::uint64_t generation) const {
  return alive_ && foreground_ && generation_ == generation;
}

void ForegroundNotifications::storeStatus(const AndroidNotificationStatus& status) {
  if (alive_) lastStatus_ = status;
}

void ForegroundNotifications::setForeground(bool value) {
  if (!alive_ || foreground_ == value) return;
  foreground_ = value;
  ++generation_;
  // Nothing computed in the background survives into the next foreground.
  snapshot_.reset();
  if (value) refresh();
}

void ForegroundNotifications::updateSnapshot(SnapshotPtr snapshot) {
  if (!alive_ || snapshot == snapshot_) return;
  snapshot_ = std::move(snapshot);
  ++generation_;
  // In the background the snapshot is only remembered; no host call is queued for it.
  if (!foreground_) return;
  const std::uint64_t generation = generation_;
  if (!snapshot_) {
    run(generation, [client = client_] { return client->clearVisible(); });
    return;
  }
  QPointer<ForegroundNotifications> self(this);
  // The task holds the snapshot it was queued for, so it does not depend on what snapshot_ has
  // become by its turn.
  SnapshotPtr published = snapshot_;
  run(generation, [self, generation, published] {
    if (!self) return succeededFuture();
    return self->publish(generation, published);
  });
}

// Does not raise generation_, so work already queued for the same state stays valid.
void ForegroundNotifications::refresh() {
  const std::uint64_t generation = generation_;
  QPointer<ForegroundNotifications> self(this);
  run(generation, [self, generation] {
    VoidCompletion done;
    if (!self) {
      done.succeed();
      return done.future();
    }
    whenFinished(self->client_->status(), [self, generation, done](QFuture<AndroidNotificationStatus> answer) {
      try {
        const AndroidNotificationStatus status = answer.result();
        if (!self) return done.succeed();
        // Stored before the generation check: a late answer still describes the host, even when
        // the work it was asked for is outdated.
        self->storeStatus(status);
        if (!self->current(generation)) return done.succeed();
        // snapshot_ can be read here without a copy taken earlier, because each change to it
        // raises generation_ and would have failed the check above.
        QFuture<void> next = status.optedIn && status.allowed && self->snapshot_
                                 ? self->publish(generation, self->snapshot_)
                                 : self->client_->clearVisible();
        whenFinished(next, [done](QFuture<void> finished) {
          try {
            rethrowFailure(finished);
            done.succeed();
          } catch (...) {
            done.fail(std::current_exception());
          }
        });
      } catch (...) {
        done.fail(std::current_exception());
      }
    });
    return done.future();
  });
}

// Asks for the status, then publishes or clears, checking the generation after each answer because
// the state can change while the host is working. A failure at any step ends in the returned
// future, which run turns into errorText_.
QFuture<void> ForegroundNotifications::publish(std::uint64_t generation, SnapshotPtr snapshot) {
  VoidCompletion done;
  QPointer<ForegroundNotifications> self(this);
  const std::shared_ptr<AndroidNotifications> client = client_;
  const QString key = workspaceKey_;
  auto settle = [done](auto finished) {
    try {
      rethrowFailure(finished);
      done.succeed();
    } catch (...) {
      done.fail(std::current_exception());
    }
  };
  whenFinished(client->status(), [=](QFuture<AndroidNotificationStatus> answer) {
    try {
      const AndroidNotificationStatus status = answer.result();
      if (!self || !self->current(generation)) return done.succeed();
      self->storeStatus(status);
      if (!status.optedIn || !status.allowed) {
        whenFinished(client->clearVisible(), settle);
        return;
      }
      // The published result is read before the other conditions, so a failed call is reported as
      // a failure even if the generation has moved on.
      whenFinished(client->publish(snapshot, key), [=](QFuture<QString> published) {
        try {
          // The host refused to show it now: learn why for the switch.
          if (published.result() != AndroidNotifications::kBlocked || !self || !self->current(generation)) {
            return done.succeed();
          }
          whenFinished(client->status(), [=](QFuture<AndroidNotificationStatus> again) {
            try {
              const AndroidNotificationStatus recheck = again.result();
              if (self) self->storeStatus(recheck);
              done.succeed();
            } catch (...) {
              done.fail(std::current_exception());
            }
          });
        } catch (...) {
          done.fail(std::current_exception());
        }
      });
    } catch (...) {
      done.fail(std::current_exception());
    }
  });
  return done.future();
}

// Checks the generation twice: before the task, so outdated work never reaches the host, and after
// it, so an outdated outcome does not touch errorText_. A failure of the task's future ends here
// as text for the screen; the queued future itself succeeds.
void ForegroundNotifications::run(std::uint64_t generation, std::function<QFuture<void>()> task) {
  QPointer<ForegroundNotifications> self(this);
  queue_.run<void>([self, generation, task = std::move(task)]() -> QFuture<void> {
    if (!self || !self->current(generation)) return succeededFuture();
    VoidCompletion done;
    whenFinished(task(), [self, generation, done](QFuture<void> finished) {
      bool failed = false;
      try {
        rethrowFailure(finished);
      } catch (...) {
        failed = true;
      }
      if (self && self->current(generation)) {
        if (failed) {
          self->errorText_ = kUnavailableText;
        } else {
          self->errorText_.reset();
        }
        emit self->changed();
      }
      done.succeed();
    });
    return done.future();
  });
}

// A call while disposed, in the background or during another change does nothing and returns a
// finished future. busy_ is set before queueing, so a second tap cannot queue a second change.
QFuture<void> ForegroundNotifications::setEnabled(bool value) {
  if (!alive_ || !foreground_ || busy_) return succeededFuture();
  busy_ = true;
  errorText_.reset();
  emit changed();
  QPointer<ForegroundNotifications> self(this);
  const std::shared_ptr<AndroidNotifications> client = client_;
  // The callbacks below use self without a check, so they may run only while the first lambda, the
  // liveness test, holds.
  return runQueuedHostChange<AndroidNotificationStatus>(
      queue_, [self] { return self && self->alive_; }, [client, value] { return client->setEnabled(value); },
      [self](const AndroidNotificationStatus& status) { self->storeStatus(status); },
      [self](bool failed) {
        if (failed) self->errorText_ = kChangeFailedText;
        self->busy_ = false;
        emit self->changed();
        // Skipped after a failure, since a successful refresh resets errorText_ and would wipe the
        // message just set.
        if (self->foreground_ && !self->errorText_) self->refresh();
      });
}

// Clearing alive_ first makes all queued generation-bound work outdated. The final clearVisible
// therefore goes straight to queue_: through run it would be skipped as outdated too. It captures
// the client alone, so it can finish after this object is gone.
void ForegroundNotifications::dispose() {
  if (!alive_) return;
  alive_ = false;
  ++generation_;
  snapshot_.reset();
  const std::shared_ptr<AndroidNotifications> client = client_;
  // The withdrawal is best effort: a refusal changes nothing for the user.
  queue_.run<void>([client] { return client->clearVisible(); });
  disconnect(this, nullptr, nullptr, nullptr);
}

// Without a database workspace the parts are the mode name, two empty strings and "demo"; with
// one, shop, actor and database path tell workspaces apart.
QString notificationWorkspaceKey(const QString& modeName, const DemoRepository* repository) {
  QString shopId;
  QString actorId;
  QString path = QStringLiteral("demo");
  const WorkspaceCapabilities workspace = workspaceCapabilitiesOf(repository);
  if (workspace.kind == WorkspaceCapabilities::Kind::database) {
    shopId = workspace.shopId;
    actorId = workspace.actorId;
    path = workspace.databasePath;
  }
  return compactJsonTextArray({modeName, shopId, actorId, path});
}

ForegroundNotificationsScope::ForegroundNotificationsScope(NotificationTaskQueue& queue,
                                                           std::shared_ptr<AndroidNotifications> client,
                                                           QString workspaceKey)
    : queue_(queue), client_(std::move(client)), disposed_(std::make_shared<bool>(false)) {
  // Must be derived before workspaceKey is moved into the notifications below.
  const QString scope = notificationWorkspaceScope(workspaceKey);
  // Failures are ignored: the source then simply reports what the host says.
  queue_.run<void>([client = client_, disposed = disposed_, scope]() -> QFuture<void> {
    // disposed is shared with the task, which may get its turn after this object is gone; a scope
    // closed before then is never activated.
    if (*disposed) return succeededFuture();
    return client->activateScope(scope);
  });
  notifications_ = std::make_unique<ForegroundNotifications>(queue_, client_, std::move(workspaceKey));
}

ForegroundNotificationsScope::~ForegroundNotificationsScope() { dispose(); }

void ForegroundNotificationsScope::dispose() {
  if (*disposed_) return;
  *disposed_ = true;
  // Queues the clearing of visible notifications, so endSession, queued next, runs after it.
  notifications_->dispose();
  queue_.run<void>([client = client_] { return client->endSession(); });
}

}  // namespace carvelo
