// The hosted confirmations list and the outbox summary of a till that has
// journalled 200,000 server-confirmed operations over three years, on the
// registered replica of the full generated shop. Each iteration is the
// repository call as the panel makes it: a worker opens the file, reads and
// closes it. The journal is made once and kept in the temporary folder:
//   carvelo_bench --benchmark_filter='OfALong'

#include "core/async/futures.h"
#include "data/local/sqlite_business_repository.h"
#include "sync/support/journalled_replica.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace carvelo;
using bench::hostedRepository;
using bench::journalledReplica;

namespace hosted_confirmations_bench {

void hostedConfirmationsOfALongJournal(benchmark::State& state) {
  const std::shared_ptr<SqliteBusinessRepository> repository = hostedRepository(journalledReplica());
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
  const std::shared_ptr<SqliteBusinessRepository> repository = hostedRepository(journalledReplica());
  std::map<QString, std::int64_t> counts;
  for (auto _ : state) {
    QFuture<std::map<QString, std::int64_t>> read = repository->syncSummary();
    read.waitForFinished();
    counts = finishedResult(std::move(read));
  }
  for (const auto& [outboxState, count] : counts) state.counters[outboxState.toStdString()] = count;
}

BENCHMARK(hostedConfirmationsOfALongJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(syncSummaryOfALongOutbox)->Unit(benchmark::kMillisecond);

}  // namespace hosted_confirmations_bench
