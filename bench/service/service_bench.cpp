// The hosted sync service on loopback: the device's read routes and offline
// grants under 50 keep-alive TLS connections, token verification, sign-in,
// resident memory at rest and carvelo-syncd's cold start.
#include "core/support/json.h"
#include "service/identity/token_verifier.h"
#include "service/route_load.h"
#include "service/service_environment.h"
#include "service/syncd_child.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace carvelo::bench {
namespace service_bench {

constexpr int kConnections = 50;

ServiceEnvironment* environmentOr(benchmark::State& state) {
  try {
    return &ServiceEnvironment::instance();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

void reportLoad(benchmark::State& state, const LoadResult& result) {
  if (!result.failure.empty()) {
    state.SkipWithError(result.failure.c_str());
    return;
  }
  if (result.routes.size() > 1) {
    for (const RouteLatency& route : result.routes) {
      state.counters[route.name + "_p50_ms"] = route.p50Ms;
      state.counters[route.name + "_p95_ms"] = route.p95Ms;
    }
  }
  state.counters["p50_ms"] = result.p50Ms;
  state.counters["p95_ms"] = result.p95Ms;
  state.counters["requests_per_s"] = result.requestsPerSecond;
  state.counters["requests"] = static_cast<double>(result.requests);
}

LoadResult load(ServiceEnvironment& environment, const std::string& bearerToken,
                const std::vector<LoadRequest>& requests, int connections, int perConnection,
                double ratePerConnection = 0) {
  return runLoad(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName, bearerToken,
                 requests, connections, perConnection, ratePerConnection);
}

// sync/status, authorization/evidence and sync/capabilities in turn on every connection.
void BM_DeviceReadRoutes(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  const std::string query = "?deviceId=" + environment->deviceId();
  const std::string& shop = environment->shopPath();
  const std::vector<LoadRequest> requests = {{"status", "GET", shop + "sync/status" + query, ""},
                                             {"evidence", "GET", shop + "authorization/evidence" + query, ""},
                                             {"capabilities", "GET", shop + "sync/capabilities" + query, ""}};
  load(*environment, environment->idToken(), requests, kConnections, 3);  // warms the connections' paths
  // Argument 0: as fast as the answers come; else that many requests a second over all connections.
  const double ratePerConnection = static_cast<double>(state.range(0)) / kConnections;
  std::optional<LoadResult> result;
  for (auto _ : state) {
    result = load(*environment, environment->idToken(), requests, kConnections, 60, ratePerConnection);
  }
  reportLoad(state, *result);
}
BENCHMARK(BM_DeviceReadRoutes)->Arg(0)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Signing the grant and its audit insert.
void BM_OfflineGrantIssuance(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  const std::vector<LoadRequest> requests = {{"grant", "POST", environment->shopPath() + "authorization/offline-grant",
                                              Json{{"deviceId", environment->deviceId()}}.dump()}};
  // Argument: the connections asking at once.
  const int connections = static_cast<int>(state.range(0));
  std::optional<LoadResult> result;
  for (auto _ : state) result = load(*environment, environment->idToken(), requests, connections, 500 / connections);
  reportLoad(state, *result);
}
BENCHMARK(BM_OfflineGrantIssuance)
    ->Arg(kConnections)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

service::TokenVerifier verifierOf(ServiceEnvironment& environment) {
  const service::BuiltinIdentity& identity = *environment.deployment().identity;
  return service::TokenVerifier(identity.verifierConfig(), identity.keySource(), service::systemUnixClock(),
                                [&identity](std::string_view uid) { return identity.isDisabled(uid); });
}

// A token seen before: one SHA-256 and a cache look-up (and the disabled check the service makes).
void BM_TokenVerificationWarm(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  service::TokenVerifier verifier = verifierOf(*environment);
  if (!verifier.verify(environment->idToken())) {
    state.SkipWithError("the identity token was refused");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifier.verify(environment->idToken()));
}
BENCHMARK(BM_TokenVerificationWarm)->Unit(benchmark::kMicrosecond);

// A token not seen before: parsing and the RS256 signature check.
void BM_TokenVerificationColdRs256(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  for (auto _ : state) {
    service::TokenVerifier verifier = verifierOf(*environment);
    const auto start = std::chrono::steady_clock::now();
    const auto verified = verifier.verify(environment->idToken());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!verified) {
      state.SkipWithError("the identity token was refused");
      return;
    }
  }
}
BENCHMARK(BM_TokenVerificationColdRs256)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The built-in identity's sign-in over HTTPS, scrypt at the production cost included.
void BM_BuiltinSignIn(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  const Json signIn = {
      {"email", environment->ownerEmail()}, {"password", ServiceEnvironment::kPassword}, {"returnSecureToken", true}};
  const std::vector<LoadRequest> requests = {
      {"signIn", "POST", "/v1/accounts:signInWithPassword" + environment->keyQuery(), signIn.dump()}};
  std::optional<LoadResult> result;
  for (auto _ : state) result = load(*environment, "", requests, 1, 20);
  reportLoad(state, *result);
}
BENCHMARK(BM_BuiltinSignIn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// This process's resident set while the service that served the loads above
// idles; `make bench` runs the ledger benchmarks, which hold a loaded shop
// in the process, in another one.
void BM_ResidentMemoryAtRest(benchmark::State& state) {
  if (environmentOr(state) == nullptr) return;
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(2));
  state.counters["resident_MiB"] = residentMiB(getpid());
}
BENCHMARK(BM_ResidentMemoryAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef CARVELO_SYNCD_PATH
// `carvelo-syncd serve` on a data folder made by an earlier start, its
// private cluster stopped: from the program's start to its listening line,
// the cluster's start included.
void BM_SyncdColdStart(benchmark::State& state) {
  ServiceEnvironment* environment = environmentOr(state);
  if (environment == nullptr) return;
  const std::string listening = "listening on 127.0.0.1:";
  static std::optional<std::filesystem::path> dataFolder;
  const std::vector<std::string> serve = [&] {
    if (!dataFolder) dataFolder = environment->ownedFolder("syncd");
    return std::vector<std::string>{"serve", "--data-dir", dataFolder->string(), "--listen", "127.0.0.1:0"};
  }();
  static bool made = false;
  if (!made) {
    SyncdChild first(serve);
    if (!first.readUntil(listening) || first.stop() != 0) {
      state.SkipWithError(("the first start failed: " + first.output()).c_str());
      return;
    }
    made = true;
  }
  double restingMiB = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SyncdChild child(serve);
    const bool listens = child.readUntil(listening);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (listens) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      restingMiB = residentMiB(child.pid());
    }
    if (!listens || child.stop() != 0) {
      state.SkipWithError(("the start failed: " + child.output()).c_str());
      return;
    }
    if (std::filesystem::exists(*dataFolder / "postgres" / "postmaster.pid")) {
      state.SkipWithError("the private cluster kept running after the service stopped");
      return;
    }
  }
  state.counters["syncd_resident_MiB"] = restingMiB;
}
BENCHMARK(BM_SyncdColdStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace service_bench
}  // namespace carvelo::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  carvelo::bench::shutdownLedgerBenchmarks();
  carvelo::bench::ServiceEnvironment::shutdown();
  benchmark::Shutdown();
  return 0;
}
