// The hosted confirmations list and the outbox summary of a till that has
// journalled 200,000 server-confirmed operations over three years, on the
// registered replica of the full generated shop. Each iteration is the
// repository call as the panel makes it: a worker opens the file, reads and
// closes it. The journal is made once and kept in the temporary folder:
//   carvelo_bench --benchmark_filter='OfALong'

#include "core/async/futures.h"
#include "core/support/json.h"
#include "data/local/hosted_confirmation_states.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"
#include "support/owner_grant.h"
#include "support/registered_replica.h"
#include "support/stored_workspace.h"
#include "sync/support/journalled_replica.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace carvelo;

namespace {

std::unique_ptr<SqliteBusinessRepository> hostedRepository(const QString& path) {
  return std::make_unique<SqliteBusinessRepository>(
      path, bench::benchWorkspace(),
      SqliteRepositoryOptions{.authorizedWorkspace = std::make_shared<bench::OwnerWorkspace>(),
                              .hostedAuthorizer = [](const QString&) {
                                QPromise<CommandAuthorizationPtr> promise;
                                promise.start();
                                promise.addResult(std::make_shared<bench::OwnerGrant>());
                                promise.finish();
                                return promise.future();
                              }});
}

void hostedConfirmationsOfALongJournal(benchmark::State& state) {
  const std::unique_ptr<SqliteBusinessRepository> repository = hostedRepository(bench::journalledReplica());
  QList<HostedConfirmation> listed;
  for (auto _ : state) {
    // Freeing the last list is not part of reading the next.
    state.PauseTiming();
    listed = {};
    state.ResumeTiming();
    QFuture<QList<HostedConfirmation>> read = repository->hostedConfirmations();
    read.waitForFinished();
    listed = finishedResult(std::move(read));
  }
  std::map<ConfirmationState, int> states;
  for (const HostedConfirmation& item : listed) ++states[item.state];
  state.counters["listed"] = listed.size();
  state.counters["drafts"] = states[ConfirmationState::draft];
  state.counters["confirmed"] = states[ConfirmationState::confirmed];
  state.counters["pending"] = states[ConfirmationState::pending];
  state.counters["rejected"] = states[ConfirmationState::rejected];
}

void syncSummaryOfALongOutbox(benchmark::State& state) {
  const std::unique_ptr<SqliteBusinessRepository> repository = hostedRepository(bench::journalledReplica());
  std::map<QString, std::int64_t> counts;
  for (auto _ : state) {
    QFuture<std::map<QString, std::int64_t>> read = repository->syncSummary();
    read.waitForFinished();
    counts = finishedResult(std::move(read));
  }
  for (const auto& [outboxState, count] : counts) state.counters[outboxState.toStdString()] = count;
}

}  // namespace

BENCHMARK(hostedConfirmationsOfALongJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(syncSummaryOfALongOutbox)->Unit(benchmark::kMillisecond);
