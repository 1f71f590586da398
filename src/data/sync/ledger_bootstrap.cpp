#include "data/sync/ledger_bootstrap.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/sync/replica_connection.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

// A page of up to 2 MiB passes between threads by reference, never copied.
struct LedgerBootstrap::Fetched {
  std::int64_t pin = 0;
  bool hasMore = true;
  std::shared_ptr<const Json> page;

  // Where the next page starts when this one was full, so that the service
  // holds more right away; none otherwise.
  std::optional<std::int64_t> fullUpTo() const {
    const auto entries = page->find("entries");
    const std::optional<std::int64_t> next = int64Of(page->value("nextCursor", Json()));
    if (!hasMore || !next || entries == page->end() || !entries->is_array() ||
        entries->size() != static_cast<std::size_t>(kPageLimit)) {
      return std::nullopt;
    }
    return next;
  }
};

namespace {

// The service must replay the complete v2 ledger in the replica's own time zone.
void requireTrustedLedger(const Json& capabilities, const QString& timezone) {
  if (capabilities.value("v2Ready", Json()) != Json(true) ||
      capabilities.value("bootstrap", Json()) != Json("journalReplayPinnedV2") ||
      capabilities.value("timezone", Json()) != Json(timezone.toStdString())) {
    throw StateError(QStringLiteral("Trusted complete ledger capabilities/timezone do not match this replica."));
  }
}

// The pin never moves during a replay and never lies behind the replica.
std::int64_t stablePin(const Json& page, const bootstrap_state::Start& start) {
  const std::optional<std::int64_t> version = int64Of(page.value("contractVersion", Json()));
  const std::optional<std::int64_t> pin = int64Of(page.value("pinnedCursor", Json()));
  if (version != 2 || !pin || *pin < start.checkpoint || (start.pin && *pin != *start.pin)) {
    throw FormatError(QStringLiteral("Unstable bootstrap pin."));
  }
  return *pin;
}

}  // namespace

LedgerBootstrap::LedgerBootstrap(std::shared_ptr<ReplicaConnection> replica,
                                 std::shared_ptr<const SyncTransport> transport, SyncClock clock)
    : replica_(std::move(replica)), transport_(std::move(transport)), clock_(std::move(clock)) {}

std::shared_ptr<LedgerBootstrap> LedgerBootstrap::create(std::shared_ptr<ReplicaConnection> replica,
                                                         std::shared_ptr<const SyncTransport> transport,
                                                         SyncClock clock) {
  return std::shared_ptr<LedgerBootstrap>(new LedgerBootstrap(std::move(replica), std::move(transport), clock));
}

template <typename T>
QFuture<T> LedgerBootstrap::onReplica(std::function<T(LocalDatabase&)> task) {
  return deliveredOn(this, replica_->run<T>(std::move(task)));
}

QFuture<BootstrapProgress> LedgerBootstrap::runPage() {
  if (running_) {
    return failedFuture<BootstrapProgress>(
        std::make_exception_ptr(StateError(QStringLiteral("Bootstrap already running."))));
  }
  running_ = true;
  auto self = shared_from_this();
  QFuture<QStringList> identity = onReplica<QStringList>([](LocalDatabase& database) {
    QStringList values;
    for (const char* key : {"shopId", "deviceId", "timezone"}) {
      values.append(database.metadata(QString::fromLatin1(key)).value_or(QString()));
    }
    return values;
  });
  QFuture<BootstrapProgress> outcome = andThen(identity, [self](const QStringList& stored) {
    if (stored.at(0) != self->transport_->shopId() || stored.at(1) != self->transport_->deviceId()) {
      throw StateError(QStringLiteral("Bootstrap identity mismatch."));
    }
    return self->replay(stored.at(2));
  });

  // Every exit clears the flag before the caller sees the outcome.
  auto promise = std::make_shared<QPromise<BootstrapProgress>>();
  promise->start();
  QFuture<BootstrapProgress> result = promise->future();
  whenFinished(outcome, [self, promise](QFuture<BootstrapProgress> finished) {
    self->running_ = false;
    detail::settleFrom(promise, finished);
  });
  return result;
}

QFuture<BootstrapProgress> LedgerBootstrap::replay(const QString& timezone) {
  auto self = shared_from_this();
  QFuture<bootstrap_state::Start> started = andThen(transport_->capabilities(), [self, timezone](const Json& answer) {
    requireTrustedLedger(answer, timezone);
    return self->onReplica<bootstrap_state::Start>(&bootstrap_state::begin);
  });
  QFuture<std::vector<Fetched>> fetched =
      andThen(started, [self](bootstrap_state::Start start) { return self->takeRun(start); });
  QFuture<BootstrapProgress> progress = andThen(fetched, [self](std::vector<Fetched> pages) {
    // The requests of the next run go while this one is written.
    self->gatherAhead(pages.back());
    const SyncClock clock = self->clock_;
    // The pages go with the replica's task, so they are also freed there and
    // never on the thread that drives the replay.
    const Fetched outline{pages.back().pin, pages.back().hasMore, nullptr};
    QFuture<std::int64_t> applied =
        self->onReplica<std::int64_t>([pages = std::move(pages), clock](LocalDatabase& database) {
          std::vector<const Json*> bodies;
          for (const Fetched& page : pages) bodies.push_back(page.page.get());
          bootstrap_state::storePin(database, pages.back().pin);
          return bootstrap_state::applyPages(database, bodies, clock());
        });
    return andThen(applied, [self, outline](std::int64_t cursor) { return self->complete(outline, cursor); });
  });
  return orElse(progress, [self](std::exception_ptr failure) { return self->noteFailure(failure); });
}

QFuture<std::vector<LedgerBootstrap::Fetched>> LedgerBootstrap::gatherFrom(bootstrap_state::Start start) {
  auto self = shared_from_this();
  return andThen(fetchChecked(start), [self, start](Fetched first) {
    // The replay's first page comes alone, so that a new till shows its
    // progress at once and has an early point to resume from.
    if (start.checkpoint == 0) return readyFuture(std::vector<Fetched>{std::move(first)});
    return self->gather({std::move(first)});
  });
}

void LedgerBootstrap::gatherAhead(const Fetched& last) {
  const std::optional<std::int64_t> next = last.fullUpTo();
  if (!next) return;
  const bootstrap_state::Start start{last.pin, *next};
  ahead_ = Ahead{start, gatherFrom(start)};
}

QFuture<std::vector<LedgerBootstrap::Fetched>> LedgerBootstrap::takeRun(bootstrap_state::Start start) {
  std::optional<Ahead> ahead = std::exchange(ahead_, std::nullopt);
  // Pages gathered ahead serve only a replica whose checkpoint and pin
  // they follow: a run that failed to apply leaves them unused.
  if (!ahead || ahead->start.checkpoint != start.checkpoint || ahead->start.pin != start.pin) {
    return gatherFrom(start);
  }
  auto self = shared_from_this();
  // Pages that failed to come ahead are asked for again now.
  return orElse(ahead->run, [self, start](std::exception_ptr) { return self->gatherFrom(start); });
}

QFuture<LedgerBootstrap::Fetched> LedgerBootstrap::fetchChecked(bootstrap_state::Start start) {
  return andThen(fetch(start, kPageLimit), [start](const SyncTransport::Page& page) {
    const std::int64_t pin = stablePin(*page, start);
    const bool hasMore = page->value("hasMore", Json()) != Json(false);
    return Fetched{pin, hasMore, page};
  });
}

QFuture<std::vector<LedgerBootstrap::Fetched>> LedgerBootstrap::gather(std::vector<Fetched> pages) {
  const std::optional<std::int64_t> next = pages.back().fullUpTo();
  if (!next || pages.size() == kPagesPerTransaction) return readyFuture(std::move(pages));
  auto self = shared_from_this();
  auto held = std::make_shared<std::vector<Fetched>>(std::move(pages));
  const bootstrap_state::Start start{held->back().pin, *next};
  QFuture<std::vector<Fetched>> more = andThen(fetchChecked(start), [self, held](Fetched page) {
    held->push_back(std::move(page));
    return self->gather(std::move(*held));
  });
  // A page that fails to come ends the run here; the next call asks again.
  return orElse(more, [held](std::exception_ptr) { return readyFuture(std::move(*held)); });
}

QFuture<SyncTransport::Page> LedgerBootstrap::fetch(bootstrap_state::Start start, std::int64_t limit) {
  auto self = shared_from_this();
  return orElse(transport_->bootstrapPage(start.checkpoint, limit, start.pin),
                [self, start, limit](std::exception_ptr failure) {
                  // A page too large for one answer is asked for again, half as long.
                  if (limit == 1 || !failedWith<SyncResponseTooLargeException>(failure)) {
                    return failedFuture<SyncTransport::Page>(failure);
                  }
                  return self->fetch(start, limit / 2);
                });
}

QFuture<BootstrapProgress> LedgerBootstrap::complete(const Fetched& fetched, std::int64_t cursor) {
  const BootstrapProgress progress{cursor, fetched.pin, !fetched.hasMore};
  if (fetched.hasMore) {
    if (cursor >= fetched.pin) throw FormatError(QStringLiteral("Invalid bootstrap continuation."));
    return readyFuture(progress);
  }
  if (cursor != fetched.pin) throw FormatError(QStringLiteral("Incomplete final bootstrap page."));
  const SyncClock clock = clock_;
  QFuture<bool> finished = deliveredOn(this, replica_->runInSession<bool>([clock](ReplicaConnection::Session& session) {
    bootstrap_state::finish(session, clock());
    return true;
  }));
  return andThen(finished, [progress](bool) { return progress; });
}

QFuture<BootstrapProgress> LedgerBootstrap::noteFailure(std::exception_ptr failure) {
  QFuture<bool> recorded = onReplica<bool>([failure](LocalDatabase& database) {
    bootstrap_state::recordFailure(database, failure);
    return true;
  });
  // The page's failure is what the caller learns, even when noting it failed.
  return andThen(orElse(recorded, [](std::exception_ptr) { return true; }),
                 [failure](bool) -> BootstrapProgress { std::rethrow_exception(failure); });
}

}  // namespace carvelo
