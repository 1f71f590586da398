// A device's replica of the generated three-year shop syncing with the
// hosted ledger that holds it (the loaded shop of the ledger benchmarks;
// CARVELO_SERVICE_BENCH_SCALE picks its size), over loopback TLS, through
// the readiness gate as the signed-in session composes it: bootstrapping an
// empty replica from the journal (or only its first pages, where the
// device's time per page goes), then, on that replica with its snapshot
// warm, an idle cycle, a cycle that pulls another device's 100 sales and
// stages and pushes 25 of its own operations, and the outbox summary.
//   carvelo_service_bench --benchmark_filter='Replica'

#include "core/async/futures.h"
#include "core/codec/snapshot_relations.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/loopback_service_client.h"
#include "data/hosted/offline_grant_endpoint.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_page_check.h"
#include "data/sync/replica_readiness.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/staging_sync_http_client.h"
#include "service/loaded_shop.h"
#include "support/bench_commands.h"
#include "support/owner_grant.h"
#include "sync/service/event_loop_await.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace carvelo::bench {
namespace replica_sync_bench {

using Clock = std::chrono::steady_clock;

double millisecondsOf(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The device's one HTTP client: counts the requests and the time they were
// in flight, so that what is left of a cycle is the device's own time.
class MeteredClient : public HttpClient {
 public:
  explicit MeteredClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

  QFuture<HttpResponse> send(HttpRequest request) override {
    ++requests;
    auto answered = std::make_shared<QPromise<HttpResponse>>();
    answered->start();
    const Clock::time_point sent = Clock::now();
    whenFinished(inner_->send(std::move(request)), [this, answered, sent](QFuture<HttpResponse> answer) {
      inFlight += Clock::now() - sent;
      detail::settleFrom(answered, answer);
    });
    return answered->future();
  }

  std::int64_t requests = 0;
  Clock::duration inFlight{};

 private:
  std::shared_ptr<HttpClient> inner_;
};

// The whole-history work a cycle may do: page checks that read every row
// and relation checks that index the whole shop.
struct HistoryWork {
  std::uint64_t fullReads = ReplicaPageCheck::fullReads();
  std::uint64_t relationBuilds = relationIndexBuilds();

  void report(benchmark::State& state) const {
    state.counters["full_reads"] = static_cast<double>(ReplicaPageCheck::fullReads() - fullReads);
    state.counters["relation_builds"] = static_cast<double>(relationIndexBuilds() - relationBuilds);
  }
};

// The calling thread's CPU time and its time spent waiting for a CPU, in ms.
struct ThreadTimes {
  double cpuMs = 0;
  double queuedMs = 0;

  // `schedstat`: the thread's /proc/thread-self/schedstat, kept open so that
  // a tick costs a read, not an open.
  static ThreadTimes now(int schedstat) {
    ThreadTimes times;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    times.cpuMs = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
    // Linux: run time, run-queue wait and slices, in ns.
    char text[96] = {};
    if (schedstat >= 0 && pread(schedstat, text, sizeof text - 1, 0) > 0) {
      unsigned long long ran = 0, waited = 0;
      if (std::sscanf(text, "%llu %llu", &ran, &waited) == 2) times.queuedMs = static_cast<double>(waited) / 1e6;
    }
    return times;
  }
};

// The CPU seconds this process's threads have used, summed by thread name.
std::map<std::string, double> threadCpuSeconds() {
  std::map<std::string, double> seconds;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    // After the name's closing parenthesis, utime and stime are the 12th and 13th fields.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) ==
        2) {
      seconds[name] += static_cast<double>(user + system) / tick;
    }
  }
  return seconds;
}

// What the last bootstrap took.
struct BootstrapFigures {
  double minutes = 0;
  double lastPageSeconds = 0;         // the last page: its fetch, apply and the replica's finalisation
  double longestUiGapMs = 0;          // between two ticks of a 5 ms timer on the UI thread
  std::int64_t longestUiGapPage = 0;  // the page during which it happened, from 1
  // Of that gap, the UI thread's own CPU time and its wait for a CPU: a long
  // gap with little of either is the machine, not work on the UI thread.
  double longestUiGapBusyMs = 0;
  double longestUiGapQueuedMs = 0;
  double longestUiBusyMs = 0;  // the most CPU the UI thread used between two ticks
  std::int64_t longestUiBusyPage = 0;
  std::int64_t pages = 0;
  std::int64_t entries = 0;
  std::int64_t requests = 0;
  double requestsSeconds = 0;  // the requests' time in flight, overlapping the device's work or not
};

// What replaying the journal's first entries took.
struct HeadFigures {
  double seconds = 0;
  std::int64_t runs = 0;
  std::int64_t entries = 0;
  std::int64_t requests = 0;
  double requestsSeconds = 0;
  std::map<std::string, double> cpuSeconds;  // by thread name
};

// A new device of the loaded shop with an empty replica, approved by the
// service, and what the session composes for it: the replica thread, the
// gate (evidence and capabilities asked online, the replica's checks on
// its thread), the gated clients and the runtime once bootstrapped.
class DeviceReplica {
 public:
  static DeviceReplica& instance(LoadedShop& shop) {
    static std::unique_ptr<DeviceReplica> device;
    if (!device) device = std::make_unique<DeviceReplica>(shop);
    return *device;
  }

  explicit DeviceReplica(LoadedShop& shop) : shop_(shop), path_(folder_.filePath(QStringLiteral("replica.sqlite"))) {
    testing::ensureApplication();
    ServiceEnvironment& environment = shop.environment();
    workspace_ =
        LocalWorkspace{QString::fromStdString(environment.shopId()), QString::fromStdString(environment.ownerUid())};
    WorkspaceWriteTransaction::execute(path_, workspace_, benchNow(), std::nullopt);
    deviceId_ = LocalDatabase::open(path_).metadata(QStringLiteral("deviceId")).value();
    environment.addShop(environment.shopId(), {deviceId_.toStdString()});

    client_ = std::make_shared<MeteredClient>(
        std::make_shared<testing::LoopbackServiceClient>(environment.port(), environment.certificatePem()));
    tokens_ = std::make_shared<testing::FixedTokenProvider>(QString::fromStdString(environment.idToken()));
    authorization_ = std::make_shared<OwnerWorkspace>();
    replica_ = std::make_shared<ReplicaConnection>(path_);
    evidence_ = std::make_unique<OfflineGrantEndpoint>(kBase, *tokens_, *client_);
    capabilities_ = std::make_shared<SyncTransport>(kBase, client_, deviceId_, workspace_.shopId, tokens_);
    gate_ = std::make_shared<ControlledStagingGate>(
        SyncActivation::controlledStaging, [] { return true; }, [] { return true; }, checks());

    writes_.authorization = std::make_shared<OwnerGrant>();
    writes_.translator = ledgerV2Translator();
    writes_.replicaRegistry = sqliteReplicaRegistryFactory();
  }

  // Replays the journal into the replica page by page, the UI thread's
  // event loop running meanwhile; then composes the runtime.
  const BootstrapFigures& bootstrap() {
    if (runtime_) return figures_;
    const std::shared_ptr<LedgerBootstrap> replay = replayer();

    QElapsedTimer sinceTick;
    const int schedstat = open("/proc/thread-self/schedstat", O_RDONLY);
    ThreadTimes atTick;
    double longestGap = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
      const ThreadTimes times = ThreadTimes::now(schedstat);
      const double busy = times.cpuMs - atTick.cpuMs;
      if (gap > longestGap) {
        longestGap = gap;
        figures_.longestUiGapPage = figures_.pages + 1;
        figures_.longestUiGapBusyMs = busy;
        figures_.longestUiGapQueuedMs = times.queuedMs - atTick.queuedMs;
      }
      if (busy > figures_.longestUiBusyMs) {
        figures_.longestUiBusyMs = busy;
        figures_.longestUiBusyPage = figures_.pages + 1;
      }
      atTick = times;
      sinceTick.restart();
    });
    const Clock::time_point start = Clock::now();
    sinceTick.start();
    atTick = ThreadTimes::now(schedstat);
    ticks.start();
    BootstrapProgress progress;
    Clock::time_point pageStart = start;
    std::int64_t cursor = 0;
    const std::int64_t sentBefore = client_->requests;
    const Clock::duration inFlightBefore = client_->inFlight;
    while (!progress.done) {
      pageStart = Clock::now();
      progress = awaitOnLoop(replay->runPage());
      ++figures_.pages;
      if (progress.cursor <= cursor && !progress.done) throw std::runtime_error("A bootstrap page did not advance.");
      cursor = progress.cursor;
    }
    ticks.stop();
    if (schedstat >= 0) close(schedstat);
    figures_.minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
    figures_.lastPageSeconds = std::chrono::duration<double>(Clock::now() - pageStart).count();
    figures_.longestUiGapMs = longestGap;
    figures_.entries = progress.cursor;
    figures_.requests = client_->requests - sentBefore;
    figures_.requestsSeconds = std::chrono::duration<double>(client_->inFlight - inFlightBefore).count();

    runtime_ = awaitOnLoop(
        ProductionSyncRuntime::create({authorization_, workspace_.shopId}, kBase, client_, replica_, gate_, tokens_));
    return figures_;
  }

  // Replays the journal's first `entries` (whole runs), the UI thread's
  // event loop running meanwhile; leaves the replica building.
  HeadFigures head(std::int64_t entries) {
    const std::shared_ptr<LedgerBootstrap> replay = replayer();
    HeadFigures figures;
    const std::map<std::string, double> cpuBefore = threadCpuSeconds();
    const std::int64_t sentBefore = client_->requests;
    const Clock::duration inFlightBefore = client_->inFlight;
    const Clock::time_point start = Clock::now();
    BootstrapProgress progress;
    while (!progress.done && progress.cursor < entries) {
      progress = awaitOnLoop(replay->runPage());
      ++figures.runs;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& [name, seconds] : threadCpuSeconds()) {
      const auto before = cpuBefore.find(name);
      figures.cpuSeconds[name] = seconds - (before == cpuBefore.end() ? 0.0 : before->second);
    }
    figures.entries = progress.cursor;
    figures.requests = client_->requests - sentBefore;
    figures.requestsSeconds = std::chrono::duration<double>(client_->inFlight - inFlightBefore).count();
    return figures;
  }

  ProductionSyncRuntime& runtime() {
    bootstrap();
    return *runtime_;
  }
  MeteredClient& client() { return *client_; }
  LoadedShop& shop() { return shop_; }
  const QString& path() const { return path_; }
  const LocalWorkspace& workspace() const { return workspace_; }

  // Cycles until one neither pulls nor pushes.
  void syncUntilIdle() {
    for (int k = 0; k < 1000; ++k) {
      const SyncCycleResult result = awaitOnLoop(runtime().runOnce());
      if (result.blocked) throw std::runtime_error("The gate refused the cycle.");
      if (result.pulled == 0 && result.pushed == 0 && !result.hasMore) return;
    }
    throw std::runtime_error("The replica never became idle.");
  }

  // Another device's `count` sales, pushed 25 to a request as its cycles push them.
  void foreignSales(int count) {
    for (int pushed = 0; pushed < count; pushed += 25) {
      std::vector<Json> operations;
      for (int k = pushed; k < std::min(count, pushed + 25); ++k) {
        operations.push_back(shop_.shop().nextSale(shop_.device()));
      }
      shop_.shop().settle(pushOperations(shop_.environment(), shop_.device(), operations));
    }
  }

  // `count` expenses written on the replica, journalled for its next cycle.
  void ownExpenses(int count) {
    for (int k = 0; k < count; ++k) {
      snapshot_ = WorkspaceWriteTransaction::execute(path_, workspace_, benchNow(),
                                                     expenseCommand(*current(), ++serial_), std::nullopt, writes_);
    }
  }

 private:
  static inline const QUrl kBase{QStringLiteral("https://localhost")};

  // The replay as the session composes it: its page requests pass the gate.
  std::shared_ptr<LedgerBootstrap> replayer() {
    auto gated = std::make_shared<StagingSyncHttpClient>(client_, gate_, authorization_, true);
    auto transport = std::make_shared<SyncTransport>(kBase, gated, deviceId_, workspace_.shopId, tokens_);
    return LedgerBootstrap::create(replica_, transport);
  }

  StagingCheckOperations checks() {
    const StagingCheckOperation pass = stagingCheck([] { return readyFuture(true); });
    const StagingCheckOperation evidence = stagingCheck([this] {
      return andThen(evidence_->fetchEvidence(deviceId_, workspace_.shopId, workspace_.actorId),
                     [](const AuthenticatedAuthorizationEvidence& answer) { return answer.active; });
    });
    const StagingCheckOperation deployment = stagingCheck([this] {
      return andThen(capabilities_->capabilities(),
                     [](const Json& answer) { return answer.value("v2Ready", Json()) == Json(true); });
    });
    const std::shared_ptr<ReplicaConnection> replica = replica_;
    return {
        {StagingSyncCheck::freshIdentity, pass},
        {StagingSyncCheck::activeMembership, evidence},
        {StagingSyncCheck::registeredDevice, evidence},
        {StagingSyncCheck::currentAuthorizationEvidence, evidence},
        {StagingSyncCheck::serverLedgerV2Capability, deployment},
        {StagingSyncCheck::ledgerParityApproved, deployment},
        {StagingSyncCheck::correctionPolicyApproved, pass},
        {StagingSyncCheck::stockAuthorityPolicyApproved, pass},
        {StagingSyncCheck::noLegacyWorkspace,
         stagingCheck([replica] { return deliveredOn(nullptr, replicaHasNoLegacyJournal(*replica)); })},
        {StagingSyncCheck::bootstrapReady,
         stagingCheck([replica] { return deliveredOn(nullptr, replicaBootstrapIsReady(*replica)); })},
        {StagingSyncCheck::explicitOperatorConsent, pass},
        {StagingSyncCheck::trustedStagingEndpoint, pass},
    };
  }

  SnapshotPtr current() {
    if (!snapshot_) snapshot_ = WorkspaceWriteTransaction::execute(path_, workspace_, benchNow(), std::nullopt);
    return snapshot_;
  }

  LoadedShop& shop_;
  QTemporaryDir folder_;
  QString path_;
  LocalWorkspace workspace_;
  QString deviceId_;
  std::shared_ptr<MeteredClient> client_;
  std::shared_ptr<testing::FixedTokenProvider> tokens_;
  std::shared_ptr<AuthorizedWorkspace> authorization_;
  std::shared_ptr<ReplicaConnection> replica_;
  std::unique_ptr<OfflineGrantEndpoint> evidence_;
  std::shared_ptr<SyncTransport> capabilities_;
  std::shared_ptr<ControlledStagingGate> gate_;
  std::shared_ptr<ProductionSyncRuntime> runtime_;
  BootstrapFigures figures_;
  WorkspaceWriteOptions writes_;
  SnapshotPtr snapshot_;
  std::int64_t serial_ = 900000;
};

DeviceReplica* deviceOr(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return nullptr;
  return madeOr(state, [shop]() -> DeviceReplica& { return DeviceReplica::instance(*shop); });
}

// The whole journal of the loaded shop into an empty replica, once per run.
void BM_ReplicaBootstrap(benchmark::State& state) {
  DeviceReplica* device = deviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    for (auto _ : state) {
      const BootstrapFigures& figures = device->bootstrap();
      state.SetIterationTime(figures.minutes * 60);
      state.counters["minutes"] = figures.minutes;
      state.counters["last_page_s"] = figures.lastPageSeconds;
      state.counters["longest_ui_gap_ms"] = figures.longestUiGapMs;
      state.counters["longest_ui_gap_page"] = static_cast<double>(figures.longestUiGapPage);
      state.counters["longest_ui_gap_busy_ms"] = figures.longestUiGapBusyMs;
      state.counters["longest_ui_gap_queued_ms"] = figures.longestUiGapQueuedMs;
      state.counters["longest_ui_busy_ms"] = figures.longestUiBusyMs;
      state.counters["longest_ui_busy_page"] = static_cast<double>(figures.longestUiBusyPage);
      state.counters["pages"] = static_cast<double>(figures.pages);
      state.counters["entries"] = static_cast<double>(figures.entries);
      state.counters["requests"] = static_cast<double>(figures.requests);
      state.counters["requests_s"] = figures.requestsSeconds;
    }
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_ReplicaBootstrap)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

// The journal's first pages into an empty replica of a device of its own,
// per page: the wall time and the CPU time of the replica's thread (the
// writes), of the pool (the pages' parse) and of the rest, so that the
// replica's idle share shows what it waits for. Cheaper than the whole
// replay; the early history's pages cost less than the late ones.
void BM_ReplicaBootstrapHead(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  guarded(state, [&] {
    for (auto _ : state) {
      DeviceReplica device(*shop);
      const HeadFigures figures = device.head(state.range(0));
      state.SetIterationTime(figures.seconds);
      const double pages = static_cast<double>(figures.entries) / LedgerBootstrap::kPageLimit;
      double others = 0;
      for (const auto& [name, seconds] : figures.cpuSeconds) {
        if (name != "replica" && name != "Thread (pooled)") others += seconds;
      }
      const auto cpu = [&](const char* name) {
        const auto found = figures.cpuSeconds.find(name);
        return found == figures.cpuSeconds.end() ? 0.0 : found->second;
      };
      state.counters["pages"] = pages;
      state.counters["runs"] = static_cast<double>(figures.runs);
      state.counters["s_per_page"] = figures.seconds / pages;
      state.counters["replica_cpu_s_per_page"] = cpu("replica") / pages;
      state.counters["replica_idle_share"] = 1 - cpu("replica") / figures.seconds;
      state.counters["pool_cpu_s_per_page"] = cpu("Thread (pooled)") / pages;
      state.counters["other_cpu_s_per_page"] = others / pages;
      state.counters["requests_per_page"] = static_cast<double>(figures.requests) / pages;
      state.counters["requests_s_per_page"] = figures.requestsSeconds / pages;
    }
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_ReplicaBootstrapHead)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A cycle with nothing to pull or push; the time is the device's own, the
// requests' time in flight taken out.
void BM_ReplicaIdleCycle(benchmark::State& state) {
  DeviceReplica* device = deviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    device->syncUntilIdle();
    MeteredClient& client = device->client();
    const HistoryWork work;
    std::int64_t requests = 0;
    double wallMs = 0;
    for (auto _ : state) {
      const std::int64_t sentBefore = client.requests;
      const Clock::duration inFlightBefore = client.inFlight;
      const Clock::time_point start = Clock::now();
      const SyncCycleResult result = awaitOnLoop(device->runtime().runOnce());
      const Clock::duration wall = Clock::now() - start;
      if (result.pulled != 0 || result.pushed != 0 || result.blocked)
        throw std::runtime_error("The cycle was not idle.");
      state.SetIterationTime(std::chrono::duration<double>(wall - (client.inFlight - inFlightBefore)).count());
      wallMs += millisecondsOf(wall);
      requests = std::max(requests, client.requests - sentBefore);
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["wall_ms"] = wallMs / static_cast<double>(state.iterations());
    work.report(state);
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_ReplicaIdleCycle)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// One cycle that pulls another device's 100 sales, stages and pushes 25
// expenses written on the replica and pulls their echoes; requests included.
void BM_ReplicaExchangeCycle(benchmark::State& state) {
  DeviceReplica* device = deviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    device->syncUntilIdle();
    MeteredClient& client = device->client();
    double requestsMs = 0;
    std::uint64_t fullReads = 0;
    std::uint64_t relationBuilds = 0;
    for (auto _ : state) {
      state.PauseTiming();
      device->foreignSales(100);
      device->ownExpenses(25);
      const Clock::duration inFlightBefore = client.inFlight;
      const HistoryWork before;
      state.ResumeTiming();
      const SyncCycleResult result = awaitOnLoop(device->runtime().runOnce());
      state.PauseTiming();
      fullReads += ReplicaPageCheck::fullReads() - before.fullReads;
      relationBuilds += relationIndexBuilds() - before.relationBuilds;
      if (result.pushed != 25 || result.pulled != 125 || result.blocked || result.hasMore) {
        throw std::runtime_error("The cycle pushed " + std::to_string(result.pushed) + " and pulled " +
                                 std::to_string(result.pulled) + ".");
      }
      requestsMs += millisecondsOf(client.inFlight - inFlightBefore);
      state.ResumeTiming();
    }
    state.counters["requests_ms"] = requestsMs / static_cast<double>(state.iterations());
    state.counters["full_reads"] = static_cast<double>(fullReads);
    state.counters["relation_builds"] = static_cast<double>(relationBuilds);
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_ReplicaExchangeCycle)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The outbox counted by state, as the sync panel reads it.
void BM_ReplicaSyncSummary(benchmark::State& state) {
  DeviceReplica* device = deviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    device->runtime();
    const SqliteBusinessRepository repository(device->path(), device->workspace());
    std::map<QString, std::int64_t> summary;
    for (auto _ : state) summary = awaitOnLoop(repository.syncSummary());
    std::int64_t rows = 0;
    for (const auto& [name, count] : summary) rows += count;
    state.counters["outbox_rows"] = static_cast<double>(rows);
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_ReplicaSyncSummary)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace replica_sync_bench
}  // namespace carvelo::bench
