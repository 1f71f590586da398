/*
 * Runs synchronization cycles between one local replica and the service, one at a time. A cycle
 * takes a lease, checks the device sequence against the service's, applies a page of remote
 * entries, then stages and pushes local operations, pulls once more if something was pushed, and
 * stamps the time. Database work runs as tasks on the replica connection and network calls go
 * through the transport, all chained as futures. The steps share one Cycle object, which carries
 * the lease and what earlier steps found.
 */
#include "data/sync/sync_coordinator.h"

#include "core/async/futures.h"
#include "core/support/json_members.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_transport.h"
#include "data/ledger_v2_translator.h"
#include "data/local/local_database.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/echo_aware_applier.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/ledger_v2_own_acceptance.h"
#include "data/sync/push_receipts.h"
#include "data/sync/replica_connection.h"
#include "data/sync/wire_staging.h"

#include <QUuid>

#include <utility>

namespace carvelo {

// The state of one run, held by shared pointer in the steps' callbacks so that it lasts until the
// lease is released. The owner is a fresh UUID for each run, which tells this run's lease from
// that of an earlier one.
struct SyncCoordinator::Cycle {
  explicit Cycle(QString owner) : lease(std::move(owner)) {}
  SyncLease lease;
  Page first;
  // What staging answered; it is written in the replica task and read in finish() only after that
  // task is done.
  bool blocked = false;
  // The number of parts acknowledged in this cycle; above zero it causes the second pull.
  std::int64_t pushed = 0;
  // The review the first page stopped for; the cycle still stages and
  // pushes, then fails with it.
  std::exception_ptr review;
};

namespace {

// Halving on answers that are too large gives limits of 100, 50, 25, 12, 6, 3 and 1, so one pull
// makes at most seven requests.
constexpr std::int64_t kFirstPageLimit = 100;

// Hooks are optional; an empty one is skipped.
void reach(const std::function<void()>& hook) {
  if (hook) hook();
}

// A missing row passes, so only a bootstrap that was started and has not reached "ready" stops the
// cycle.
void requireReadyBootstrap(LocalDatabase& database) {
  sqlite::Statement state = database.connection().prepare("SELECT status FROM bootstrap_state WHERE id=1");
  if (state.step() && state.columnText(0) != QLatin1String("ready")) {
    throw StateError(QStringLiteral("Resume pinned bootstrap before ordinary synchronization."));
  }
}

// The query must yield a row, since the result of step() is not looked at. An aggregate such as
// COALESCE(MAX(...), 0) yields one even over an empty table; the cursor query relies on the
// checkpoint row with id 1.
std::int64_t highestSequence(LocalDatabase& database, const char* sql) {
  sqlite::Statement highest = database.connection().prepare(sql);
  highest.step();
  return highest.columnInt64(0);
}

// The service must hold every part acknowledged and no part this replica never made.
void requireKnownSequence(LocalDatabase& database, const Json& status) {
  // An answer that is not an object is handled like one without "lastSeq".
  const std::optional<std::int64_t> lastSeq = int64Of(status.is_object() ? status.value("lastSeq", Json()) : Json());
  const std::int64_t settled =
      highestSequence(database, "SELECT COALESCE(MAX(sequence), 0) FROM wire_outbox WHERE state<>'pending'");
  const std::int64_t staged = highestSequence(database, "SELECT COALESCE(MAX(sequence), 0) FROM wire_outbox");
  // With parts 1 to 5 settled and 6 and 7 pending, 5, 6 and 7 pass: the service may have taken a
  // pending part whose answer was never recorded here. 4 would mean an acknowledged part is gone,
  // and 8 a part not staged here. With an empty outbox only 0 passes.
  if (!lastSeq || *lastSeq < settled || *lastSeq > staged) {
    throw StateError(QStringLiteral(
        "Device sequence cannot be recovered from this replica. Stop and reconcile; do not invent operation "
        "identities."));
  }
}

std::int64_t checkpointCursor(LocalDatabase& database) {
  return highestSequence(database, "SELECT cursor FROM sync_checkpoint WHERE id=1");
}

// Keeps the page that stopped for review, for the person who decides on it.
void recordInboundReview(LocalDatabase& database, const Json& page, const DateTime& now) {
  const Json& entries = page.at("entries");
  // The row is named after the first entry's operation, so an empty page has nothing to be filed
  // under. The same first entry gives the same id again, and OR IGNORE then leaves the earlier row
  // as it is.
  if (entries.empty()) return;
  const std::string operationId = entries.front().at("operationId").get<std::string>();
  Json details;
  details["reviewRequired"] = true;
  details["cursor"] = checkpointCursor(database);
  details["incomingEntries"] = entries;
  database.connection()
      .prepare(
          "INSERT OR IGNORE INTO conflict(id, operation_id, code, details, created_at) "
          "VALUES('inbound-review:' || ?, ?, 'LOCAL_REMOTE_LEDGER_OVERLAP', ?, ?)")
      .bindUtf8(1, operationId)
      .bindUtf8(2, operationId)
      .bindUtf8(3, details.dump())
      .bind(4, syncTimestamp(now))
      .run();
}

}  // namespace

SyncCoordinator::SyncCoordinator(std::shared_ptr<ReplicaConnection> replica,
                                 std::shared_ptr<const SyncTransport> transport,
                                 std::shared_ptr<const LedgerV2Translator> translator, SyncClock clock,
                                 SyncCycleHooks hooks, QString deviceId)
    : replica_(std::move(replica)),
      transport_(std::move(transport)),
      translator_(std::move(translator)),
      clock_(std::move(clock)),
      hooks_(std::move(hooks)),
      deviceId_(std::move(deviceId)) {}

// Builds a coordinator only after the shop and device ids stored in the database are found equal
// to the transport's; otherwise one workspace's operations could be sent under another's identity.
// A missing id is compared as an empty string. The stored device id is the one staging and
// receipts use later.
QFuture<std::shared_ptr<SyncCoordinator>> SyncCoordinator::create(std::shared_ptr<ReplicaConnection> replica,
                                                                  std::shared_ptr<const SyncTransport> transport,
                                                                  std::shared_ptr<const LedgerV2Translator> translator,
                                                                  SyncClock clock, SyncCycleHooks hooks) {
  QFuture<QStringList> identity = replica->run<QStringList>([](LocalDatabase& database) {
    return QStringList{database.metadata(QStringLiteral("shopId")).value_or(QString()),
                       database.metadata(QStringLiteral("deviceId")).value_or(QString())};
  });
  return andThen(deliveredOn(nullptr, identity),
                 [replica, transport, translator, clock, hooks](const QStringList& stored) {
                   if (stored.at(0) != transport->shopId() || stored.at(1) != transport->deviceId()) {
                     throw StateError(QStringLiteral("Transport identity must match the opened SQLite workspace."));
                   }
                   return std::shared_ptr<SyncCoordinator>(
                       new SyncCoordinator(replica, transport, translator, clock, hooks, stored.at(1)));
                 });
}

template <typename T>
QFuture<T> SyncCoordinator::onReplica(std::function<T(LocalDatabase&)> task) {
  // The task works on the replica's side, while its answer is delivered with this coordinator as
  // the context, where the next step continues.
  return deliveredOn(this, replica_->run<T>(std::move(task)));
}

QFuture<SyncCycleResult> SyncCoordinator::runOnce() {
  // This flag covers repeated calls on this object, without touching the database; the lease
  // covers other owners working on the same database.
  if (running_) return readyFuture(SyncCycleResult::busyResult());
  running_ = true;
  auto self = shared_from_this();
  auto cycle = std::make_shared<Cycle>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  const SyncClock clock = clock_;
  QFuture<bool> taken = onReplica<bool>([cycle, clock](LocalDatabase& database) {
    // Checked before the lease is asked for, in the same task, so an unfinished bootstrap fails
    // the cycle before any network call.
    requireReadyBootstrap(database);
    return cycle->lease.acquire(database, clock());
  });
  QFuture<SyncCycleResult> outcome = andThen(taken, [self, cycle](bool acquired) {
    return acquired ? self->exchange(cycle) : readyFuture(SyncCycleResult::busyResult());
  });

  // Whatever the cycle ended with, the lease is given back first.
  auto promise = std::make_shared<QPromise<SyncCycleResult>>();
  promise->start();
  QFuture<SyncCycleResult> result = promise->future();
  // This runs after a success, a failure and a busy lease alike, so release() is also called for a
  // lease that was not acquired.
  whenFinished(outcome, [self, cycle, promise](QFuture<SyncCycleResult> finished) {
    QFuture<bool> released = self->onReplica<bool>([cycle](LocalDatabase& database) {
      cycle->lease.release(database);
      return true;
    });
    // The outcome of the release is ignored, so a failed release does not replace the cycle's own
    // result. The flag is cleared before the promise settles; otherwise a caller starting the next
    // cycle from its continuation would be told it is busy.
    whenFinished(released, [self, promise, finished](QFuture<bool>) {
      self->running_ = false;
      detail::settleFrom(promise, finished);
    });
  });
  return result;
}

// The sequence check comes before the pull and before anything is staged or pushed, so a replica
// that disagrees with the service stops without having changed its ledger. The lease is renewed on
// both sides of the status call because the wait for the network uses up its time.
QFuture<SyncCycleResult> SyncCoordinator::exchange(std::shared_ptr<Cycle> cycle) {
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  QFuture<bool> renewed = onReplica<bool>([cycle, clock](LocalDatabase& database) {
    cycle->lease.renew(database, clock());
    return true;
  });
  QFuture<Json> status = andThen(renewed, [self](bool) { return self->transport_->status(); });
  QFuture<bool> known = andThen(status, [self, cycle, clock](Json answer) {
    return self->onReplica<bool>([cycle, clock, answer = std::move(answer)](LocalDatabase& database) {
      cycle->lease.renew(database, clock());
      requireKnownSequence(database, answer);
      return true;
    });
  });
  QFuture<bool> pulled = andThen(known, [self, cycle](bool) {
    QFuture<bool> page = andThen(self->pull(cycle), [cycle](Page first) {
      cycle->first = first;
      return true;
    });
    // Only a page that needs review is held back here, leaving `first` at its defaults; any other
    // failure ends the cycle at once.
    return orElse(page, [cycle](std::exception_ptr failure) {
      if (!failedWith<LedgerReviewRequired>(failure)) std::rethrow_exception(failure);
      cycle->review = failure;
      return true;
    });
  });
  return andThen(pulled, [self, cycle](bool) { return self->afterFirstPull(cycle); });
}

QFuture<SyncCycleResult> SyncCoordinator::afterFirstPull(std::shared_ptr<Cycle> cycle) {
  // While more remote pages wait, nothing is staged or pushed and the sync time is not stamped.
  // The result reports that more is left, and local operations go out in a later cycle whose first
  // page is the last one.
  if (!cycle->review && cycle->first.hasMore) {
    return readyFuture(SyncCycleResult{false, true, false, 0, cycle->first.entries});
  }
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  const QString deviceId = deviceId_;
  const std::shared_ptr<const LedgerV2Translator> translator = translator_;
  QFuture<std::vector<WirePart>> ready =
      onReplica<std::vector<WirePart>>([cycle, clock, deviceId, translator](LocalDatabase& database) {
        const WireStaging staging(deviceId, cycle->lease, clock);
        cycle->blocked = staging.stage(database, *translator);
        return staging.ready(database);
      });
  QFuture<std::int64_t> pushed = andThen(ready, [self, cycle](std::vector<WirePart> parts) {
    reach(self->hooks_.afterStaging);
    // Without ready parts the count is 0, and finish() then skips the second pull.
    return parts.empty() ? readyFuture<std::int64_t>(0) : self->push(cycle, std::move(parts));
  });
  QFuture<SyncCycleResult> finished = andThen(pushed, [self, cycle](std::int64_t count) {
    cycle->pushed = count;
    return self->finish(cycle);
  });
  if (!cycle->review) return finished;
  // With a review pending, the cycle fails with it whatever the push did.
  return orElse(
      andThen(finished, [cycle](SyncCycleResult) -> SyncCycleResult { std::rethrow_exception(cycle->review); }),
      [cycle](std::exception_ptr) -> SyncCycleResult { std::rethrow_exception(cycle->review); });
}

QFuture<std::int64_t> SyncCoordinator::push(std::shared_ptr<Cycle> cycle, std::vector<WirePart> parts) {
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  const QString deviceId = deviceId_;
  Json operations = Json::array();
  for (const WirePart& part : parts) operations.push_back(part.operation);
  QFuture<bool> renewed = onReplica<bool>([cycle, clock](LocalDatabase& database) {
    cycle->lease.renew(database, clock());
    return true;
  });
  // The operations go out in the order staging returned them.
  QFuture<Json> answer = andThen(renewed, [self, operations](bool) { return self->transport_->push(operations); });
  QFuture<std::int64_t> recorded = andThen(answer, [self, cycle, clock, deviceId, parts](Json acknowledgment) {
    reach(self->hooks_.afterPushAnswer);
    return self->onReplica<std::int64_t>(
        [cycle, clock, deviceId, parts, acknowledgment = std::move(acknowledgment)](LocalDatabase& database) {
          cycle->lease.renew(database, clock());
          // The count below is reached only if the acknowledgment was recorded without an
          // exception, so it stands for the whole batch.
          PushReceipts(deviceId, cycle->lease, clock).acknowledge(database, acknowledgment, parts);
          return static_cast<std::int64_t>(parts.size());
        });
  });
  // Catches a failed renewal, a failed request and an acknowledgment that could not be recorded
  // alike. All parts of the batch are handed to the retry schedule first, and then the original
  // failure is passed on, so the cycle still fails with its real cause.
  return orElse(recorded, [self, cycle, clock, deviceId, parts](std::exception_ptr failure) {
    QFuture<bool> scheduled = self->onReplica<bool>([cycle, clock, deviceId, parts, failure](LocalDatabase& database) {
      PushReceipts(deviceId, cycle->lease, clock).scheduleRetry(database, parts, failure);
      return true;
    });
    return andThen(scheduled, [failure](bool) -> std::int64_t { std::rethrow_exception(failure); });
  });
}

QFuture<SyncCoordinator::Page> SyncCoordinator::pull(std::shared_ptr<Cycle> cycle) {
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  const QString deviceId = deviceId_;
  return andThen(fetchPage(cycle, kFirstPageLimit), [self, cycle, clock, deviceId](SyncTransport::Page shared) {
    // The page is checked against the snapshot the process keeps for the
    // file, and freed on the replica thread with the task.
    QFuture<Page> applied = self->replica_->runInSession<Page>(
        [cycle, clock, deviceId, shared = std::move(shared)](ReplicaConnection::Session& session) {
          const Json& page = *shared;
          LocalDatabase& database = session.database();
          cycle->lease.renew(database, clock());
          const PushReceipts receipts(deviceId, cycle->lease, clock);
          // The order of these locals matters: the own acceptance keeps a pointer into `incoming`,
          // and the callbacks refer to `receipts` and `ownAcceptance`, so each must be built
          // before, and destroyed after, what uses it.
          LedgerV2Incoming incoming(&session);
          const LedgerV2OwnAcceptance ownAcceptance(&incoming.pageWrites());
          EchoAwareApplier applier(deviceId, incoming, [&ownAcceptance](LocalDatabase& replica, const Json& entry) {
            ownAcceptance.applyOwnAcceptance(replica, entry);
          });
          DurableInbox inbox(database, applier, [&receipts](LocalDatabase& replica, const Json& entry) {
            receipts.observeOwnReceipt(replica, entry);
          });
          try {
            // A page of new records leaves a long log; its commit does not
            // wait for the copy into the file.
            session.writeWithLogCopiedLater([&] { inbox.applyPage(page, clock()); });
          } catch (const LedgerReviewRequired&) {
            // The page's own write ended with the exception, so the review is recorded in a
            // separate transaction. The exception then goes on: exchange() holds it back for the
            // first page, while on the second pull it fails the cycle directly.
            sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
            const DateTime now = clock();
            cycle->lease.renew(database, now);
            recordInboundReview(database, page, now);
            transaction.commit();
            throw;
          }
          return Page{static_cast<std::int64_t>(page.at("entries").size()), page.at("hasMore").get<bool>()};
        });
    return deliveredOn(self.get(), applied);
  });
}

QFuture<SyncTransport::Page> SyncCoordinator::fetchPage(std::shared_ptr<Cycle> cycle, std::int64_t limit) {
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  // The cursor is read anew for every attempt, so a shorter request starts from the same
  // checkpoint as the one that was too large, as nothing has been applied in between.
  QFuture<std::int64_t> cursor = onReplica<std::int64_t>([cycle, clock](LocalDatabase& database) {
    cycle->lease.renew(database, clock());
    return checkpointCursor(database);
  });
  return andThen(cursor, [self, cycle, clock, limit](std::int64_t after) {
    return orElse(self->transport_->pullPage(after, limit), [self, cycle, clock, limit](std::exception_ptr failure) {
      if (!failedWith<SyncResponseTooLargeException>(failure)) std::rethrow_exception(failure);
      // A page too large for one answer is asked for again, half as long.
      QFuture<bool> renewed = self->onReplica<bool>([cycle, clock](LocalDatabase& database) {
        cycle->lease.renew(database, clock());
        return true;
      });
      return andThen(renewed, [self, cycle, limit, failure](bool) {
        // A single entry that is still too large cannot be split, so the original failure is
        // returned.
        return limit == 1 ? failedFuture<SyncTransport::Page>(failure) : self->fetchPage(cycle, limit / 2);
      });
    });
  });
}

QFuture<SyncCycleResult> SyncCoordinator::finish(std::shared_ptr<Cycle> cycle) {
  // A pending review ends the cycle here, before the second pull and the stamp, even when parts
  // were pushed.
  if (cycle->review) return failedFuture<SyncCycleResult>(cycle->review);
  auto self = shared_from_this();
  const SyncClock clock = clock_;
  if (cycle->pushed > 0) reach(hooks_.afterAcknowledgment);
  // Fetches what the service has added since the first page, which can include the parts just
  // pushed. A failure here leaves the push acknowledged but the sync time unstamped.
  QFuture<Page> second = cycle->pushed > 0 ? pull(cycle) : readyFuture(Page{});
  return andThen(second, [self, cycle, clock](Page page) {
    QFuture<bool> stamped = self->onReplica<bool>([cycle, clock](LocalDatabase& database) {
      // The lease renewal and the stamp share one time and commit together. The stamp is also set
      // when staging was blocked or the second page has more to follow; the result carries both
      // facts.
      sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
      const DateTime now = clock();
      cycle->lease.renew(database, now);
      database.setMetadata(QStringLiteral("lastSuccessfulSync"), syncTimestamp(now));
      transaction.commit();
      return true;
    });
    return andThen(stamped, [cycle, page](bool) {
      // With 3 entries in the first page, 2 parts pushed and 2 entries in the second page, the
      // result reports 2 pushed and 5 entries.
      return SyncCycleResult{false, page.hasMore, cycle->blocked, cycle->pushed, cycle->first.entries + page.entries};
    });
  });
}

}  // namespace carvelo
