#pragma once

#include "core/support/json.h"
#include "data/sync/bootstrap_state.h"
#include "data/sync/sync_time.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

class LocalDatabase;
class ReplicaConnection;
class SyncTransport;

// Where a replay stands after one page.
struct BootstrapProgress {
  std::int64_t cursor = 0;        // the replica's checkpoint
  std::int64_t pinnedCursor = 0;  // the journal cursor this replay runs up to
  bool done = false;              // the replica is ready for ordinary sync
};

// Fills an empty replica from the shop's journal, replayed from the start
// up to a cursor the service pins for the replay, one page per call (the
// first always alone), or while pages come full up to kPagesPerTransaction
// of them, applied in one transaction (each commit writes every index page
// its inserts touched, so a commit per hundred entries would cost most of
// the replay). While one run is written, the pages of the next are already
// asked for, so the requests' round trips overlap the writing. Once the
// last page is in, the replica is checked whole and marked ready. A replay
// that failed resumes from the replica's checkpoint against the stored pin.
// SQL steps run on the replica thread; requests and control flow on the
// thread that made it, whose event loop must run.
class LedgerBootstrap : public QObject, public std::enable_shared_from_this<LedgerBootstrap> {
 public:
  static constexpr std::int64_t kPageLimit = 100;
  static constexpr std::size_t kPagesPerTransaction = 20;

  static std::shared_ptr<LedgerBootstrap> create(std::shared_ptr<ReplicaConnection> replica,
                                                 std::shared_ptr<const SyncTransport> transport,
                                                 SyncClock clock = systemSyncClock());

  // Fetches and applies one page (or a run of full ones); call again while
  // `done` is false. Fails at once with StateError "Bootstrap already
  // running." while a page of this object runs.
  QFuture<BootstrapProgress> runPage();

 private:
  struct Fetched;

  LedgerBootstrap(std::shared_ptr<ReplicaConnection> replica, std::shared_ptr<const SyncTransport> transport,
                  SyncClock clock);

  template <typename T>
  QFuture<T> onReplica(std::function<T(LocalDatabase&)> task);

  QFuture<BootstrapProgress> replay(const QString& timezone);
  QFuture<std::shared_ptr<const Json>> fetch(bootstrap_state::Start start, std::int64_t limit);
  QFuture<Fetched> fetchChecked(bootstrap_state::Start start);
  // A run of pages from `start`: the first, then more by `gather`; the
  // replay's very first page is a run of its own.
  QFuture<std::vector<Fetched>> gatherFrom(bootstrap_state::Start start);
  // After a run that ended on a full page, starts gathering the next one.
  void gatherAhead(const Fetched& last);
  // The run for a replica at `start`: the one gathered ahead when it
  // follows `start` and came, else one gathered now.
  QFuture<std::vector<Fetched>> takeRun(bootstrap_state::Start start);
  // More pages after `pages` while the last came full; a page that fails to
  // come ends the run with those fetched so far.
  QFuture<std::vector<Fetched>> gather(std::vector<Fetched> pages);
  QFuture<BootstrapProgress> complete(const Fetched& fetched, std::int64_t cursor);
  QFuture<BootstrapProgress> noteFailure(std::exception_ptr failure);

  std::shared_ptr<ReplicaConnection> replica_;
  std::shared_ptr<const SyncTransport> transport_;
  SyncClock clock_;
  bool running_ = false;
  struct Ahead {
    bootstrap_state::Start start;
    QFuture<std::vector<Fetched>> run;
  };
  std::optional<Ahead> ahead_;
};

}  // namespace carvelo
