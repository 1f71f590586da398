// The hosted ledger on loopback TLS over the generated three-year shop,
// loaded through pushes of its history (about 200,000 operations at full
// size) into a cluster kept in the temporary folder, so that later runs skip
// the load. CARVELO_SERVICE_BENCH_SCALE (full, half, quarter, small, tiny)
// picks another size for quick runs; so does CARVELO_STEADY_LOAD_SECONDS for
// the steady load's ten minutes.
#include "core/records/calendar.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"
#include "service/hosted_till.h"
#include "service/loaded_shop.h"
#include "service/route_load.h"
#include "service/service_environment.h"
#include "service/shop_history_load.h"
#include "service/store/pg_connection.h"
#include "service/store/pg_result.h"
#include "support/latency_percentile.h"
#include "support/service/https_client.h"
#include "support/stored_workspace.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace carvelo::bench {
namespace ledger_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void reportLatencies(benchmark::State& state, const std::vector<double>& milliseconds) {
  state.counters["p50_ms"] = percentileOf(milliseconds, 0.50);
  state.counters["p95_ms"] = percentileOf(milliseconds, 0.95);
  state.counters["requests"] = static_cast<double>(milliseconds.size());
}

// The load through pushes (when this run made it) and what it left.
void BM_ThreeYearShopLoad(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  for (auto _ : state) {
  }
  if (shop->load()) {
    state.counters["load_min"] = shop->load()->seconds / 60;
    state.counters["load_push_min"] = shop->load()->pushSeconds / 60;
    state.counters["operations"] = static_cast<double>(shop->load()->operations);
    state.counters["refused"] = static_cast<double>(shop->load()->refused);
  }
  state.counters["journal_entries"] = static_cast<double>(shop->head());
  state.counters["ledger_records"] = static_cast<double>(shop->ledgerRecords());
  state.counters["database_GiB"] = shop->databaseGiB();
  state.SetLabel(std::string(scaleName(chosenScale())) +
                 (shop->load() ? ", loaded now" : ", kept from an earlier run"));
}
BENCHMARK(BM_ThreeYearShopLoad)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Argument: the sales in one push. Each is written on the till first, outside the timing.
void BM_LedgerPush(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<double> latencies;
  try {
    for (auto _ : state) {
      std::vector<Json> operations;
      for (std::size_t k = 0; k < count; ++k) operations.push_back(shop->shop().nextSale(shop->device()));
      const auto sent = Clock::now();
      const Json results = pushOperations(shop->environment(), shop->device(), operations);
      const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
      state.SetIterationTime(seconds);
      latencies.push_back(seconds * 1000);
      shop->shop().settle(results);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  reportLatencies(state, latencies);
}
BENCHMARK(BM_LedgerPush)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerPush)->Arg(25)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The three medicines with the most units in stock, which a hundred sales of one unit each cannot run out.
std::vector<Medicine> bestStocked(const DashboardSnapshot& snapshot) {
  const DateTime day = inventoryDay(snapshot.referenceDate());
  QHash<QString, std::int64_t> units;
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.medicineId && batch.isAvailableAt(day)) units[*batch.medicineId] += batch.quantity;
  }
  std::vector<Medicine> medicines(snapshot.medicines().begin(), snapshot.medicines().end());
  std::sort(medicines.begin(), medicines.end(),
            [&](const Medicine& a, const Medicine& b) { return units.value(a.id) > units.value(b.id); });
  medicines.resize(std::min<std::size_t>(3, medicines.size()));
  if (medicines.size() < 3 || units.value(medicines.back().id) < 100) {
    throw std::runtime_error("The shop has too few medicines in stock.");
  }
  return medicines;
}

// Two tills of one shop take turns selling one unit each of the same three medicines, 50 sales each, neither
// pulling the other's sales: the second till's sale expects the versions the first till's sale replaced.
// Rejections counts the sales the service refused (none is right); the pushes' p95 compares with
// BM_LedgerPush/1, a push of one sale by a till that has seen every sale before it.
void BM_SideBySideTills(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  ServiceEnvironment& environment = shop->environment();
  std::vector<double> latencies;
  std::int64_t rejections = 0;
  try {
    const std::string secondId = environment.deviceId() + "-side";
    environment.addShop(environment.shopId(), {secondId});
    PushingDevice second(environment.shopId(), secondId,
                         shop->lastSeq(PushingDevice(environment.shopId(), secondId, 0)));
    HostedTill& till = *shop->shop().till;
    const std::vector<Medicine> medicines = bestStocked(*till.snapshot());
    int turn = 0;
    const auto sale = [&](const PushingDevice& device) {
      CreateSaleCommand made;
      made.idempotencyKey = QString::fromStdString(device.deviceId() + "-" + std::to_string(device.lastSeq() + 1));
      made.invoice = QStringLiteral("SIDE-") + made.idempotencyKey;
      made.customer = QStringLiteral("Walk-in customer");
      for (const Medicine& medicine : medicines) {
        made.items.append(SaleItem{medicine.id, 1, medicine.currentSellingPriceMinor});
        made.paidMinor += medicine.currentSellingPriceMinor;
      }
      const std::optional<Json> intent = till.write(made, benchNow());
      if (!intent) throw std::runtime_error("The till refused a sale: " + till.refusal());
      return *intent;
    };
    const auto pushed = [&](PushingDevice& device, const Json& intent) {
      const Json operation = device.operation(intent);
      const auto sent = Clock::now();
      const Json results = pushOperations(environment, device, {operation});
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      return results;
    };
    for (auto _ : state) {
      for (; turn < 50; ++turn) {
        // Both tills' sales are made from the state before either of this turn's sales.
        const Json first = sale(shop->device());
        const Json firstResults = pushed(shop->device(), first);
        if (firstResults.at(0).at("status") != "accepted")
          throw std::runtime_error("The first till's sale was refused.");
        shop->shop().settle(firstResults);
        Json late = sale(second);
        Json& expected = late["payload"]["expectedVersions"];
        for (const auto& [key, version] : first.at("payload").at("expectedVersions").items()) {
          if (expected.contains(key)) expected[key] = version;
        }
        const Json secondResults = pushed(second, late);
        if (secondResults.at(0).at("status") != "accepted") {
          ++rejections;
          break;
        }
        shop->shop().settle(secondResults);
      }
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.counters["rejections"] = static_cast<double>(rejections);
  state.counters["sales"] = static_cast<double>(latencies.size());
  state.counters["push_p50_ms"] = percentileOf(latencies, 0.50);
  state.counters["push_p95_ms"] = percentileOf(latencies, 0.95);
}
BENCHMARK(BM_SideBySideTills)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Pages of 100 entries from random points of the journal; argument 1 reads
// them as a bootstrap pinned at the head.
void BM_JournalPage(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  ServiceEnvironment& environment = shop->environment();
  const bool bootstrap = state.range(0) == 1;
  const std::int64_t head = shop->journalHead();
  HttpsClient client(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName);
  std::mt19937_64 random(36);
  std::vector<double> latencies;
  for (auto _ : state) {
    const std::int64_t after =
        std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, head - 100))(random);
    std::string target = environment.shopPath() + (bootstrap ? "sync/bootstrap" : "sync/pull") +
                         "?deviceId=" + environment.deviceId() + "&after=" + std::to_string(after) + "&limit=100";
    if (bootstrap) target += "&pinnedCursor=" + std::to_string(head);
    const auto sent = Clock::now();
    const HttpsAnswer answer = client.request("GET", target, "", environment.idToken());
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000);
    if (answer.status != 200) {
      state.SkipWithError(("the page answered " + std::to_string(answer.status) + " " + answer.body).c_str());
      return;
    }
  }
  reportLatencies(state, latencies);
  state.SetLabel(bootstrap ? "bootstrap" : "pull");
}
BENCHMARK(BM_JournalPage)->Arg(0)->Arg(1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole journal page by page, as a new device's bootstrap reads it: the
// time is the service's, summed over the requests.
void BM_WholeJournal(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  ServiceEnvironment& environment = shop->environment();
  HttpsClient client(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName);
  const std::int64_t head = shop->journalHead();
  std::int64_t pages = 0;
  double megabytes = 0;
  for (auto _ : state) {
    double seconds = 0;
    std::int64_t after = 0;
    while (after < head) {
      const std::string target = environment.shopPath() + "sync/bootstrap?deviceId=" + environment.deviceId() +
                                 "&after=" + std::to_string(after) + "&limit=100&pinnedCursor=" + std::to_string(head);
      const auto sent = Clock::now();
      const HttpsAnswer answer = client.request("GET", target, "", environment.idToken());
      seconds += std::chrono::duration<double>(Clock::now() - sent).count();
      if (answer.status != 200) {
        state.SkipWithError(("the page answered " + std::to_string(answer.status)).c_str());
        return;
      }
      const std::int64_t next = parseJson(answer.body).at("nextCursor").get<std::int64_t>();
      if (next <= after) {
        state.SkipWithError("a page did not advance");
        return;
      }
      after = next;
      ++pages;
      megabytes += static_cast<double>(answer.body.size()) / 1e6;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["MB"] = megabytes;
}
BENCHMARK(BM_WholeJournal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int steadyLoadSeconds() {
  const char* seconds = std::getenv("CARVELO_STEADY_LOAD_SECONDS");
  return seconds != nullptr ? std::max(1, std::atoi(seconds)) : 600;
}

// Twenty devices across five shops, each pushing one operation a second (in
// the loaded shop a sale, or a count when a medicine runs out; elsewhere an
// expense) and pulling what is new every fifth second. An error is any
// answer but 200 and any conflict.
void BM_SteadyLoad(benchmark::State& state) {
  LoadedShop* loaded = loadedShopOr(state);
  if (loaded == nullptr) return;
  std::vector<PushingDevice> devices;
  std::vector<BenchShop*> shops;
  try {
    shops = loaded->steadyShops(devices);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  ServiceEnvironment& environment = loaded->environment();
  const int seconds = steadyLoadSeconds();
  std::mutex mutex;
  std::vector<double> pushes;
  std::vector<double> pulls;
  std::int64_t errors = 0;
  std::string firstError;
  for (auto _ : state) {
    const auto start = Clock::now() + std::chrono::seconds(1);
    std::vector<std::thread> threads;
    for (std::size_t d = 0; d < devices.size(); ++d) {
      threads.emplace_back([&, d] {
        PushingDevice& device = devices[d];
        BenchShop& shop = *shops[d / kDevicesPerShop];
        const std::size_t partition = d % kDevicesPerShop;
        std::vector<double> ownPushes;
        std::vector<double> ownPulls;
        std::int64_t ownErrors = 0;
        std::string ownError;
        const auto fail = [&](const std::string& what) {
          if (ownErrors++ == 0) ownError = device.deviceId() + ": " + what;
        };
        try {
          HttpsClient client(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName);
          std::int64_t cursor = -1;
          const std::string query = "?deviceId=" + device.deviceId();
          const std::string shopPath = "/v1/shops/" + device.shopId() + "/";
          for (int second = 0; second < seconds; ++second) {
            // The devices' seconds are spread evenly over each second.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * second + 1000 * d / devices.size()));
            const Json operation = shop.nextSale(device, partition, kDevicesPerShop);
            const Json body = {{"deviceId", device.deviceId()}, {"operations", Json::array({operation})}};
            auto sent = Clock::now();
            HttpsAnswer answer = client.request("POST", shopPath + "sync/push", body.dump(), environment.idToken());
            ownPushes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            if (answer.status != 200) {
              fail("push answered " + std::to_string(answer.status) + " " + answer.body);
              continue;
            }
            const Json results = parseJson(answer.body).at("results");
            if (results.at(0).at("status") != "accepted") fail("push was a conflict " + results.dump());
            shop.settle(results);
            if (second % 5 != 0) continue;
            if (cursor < 0) cursor = std::max<std::int64_t>(0, results.at(0).at("cursor").get<std::int64_t>() - 1);
            sent = Clock::now();
            answer = client.request("GET",
                                    shopPath + "sync/pull" + query + "&after=" + std::to_string(cursor) + "&limit=100",
                                    "", environment.idToken());
            ownPulls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            if (answer.status != 200) {
              fail("pull answered " + std::to_string(answer.status));
              continue;
            }
            cursor = parseJson(answer.body).at("nextCursor").get<std::int64_t>();
          }
        } catch (const std::exception& error) {
          fail(error.what());
        }
        std::lock_guard lock(mutex);
        pushes.insert(pushes.end(), ownPushes.begin(), ownPushes.end());
        pulls.insert(pulls.end(), ownPulls.begin(), ownPulls.end());
        errors += ownErrors;
        if (firstError.empty()) firstError = ownError;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  state.counters["push_p50_ms"] = percentileOf(pushes, 0.50);
  state.counters["push_p95_ms"] = percentileOf(pushes, 0.95);
  state.counters["pull_p95_ms"] = percentileOf(pulls, 0.95);
  state.counters["pushes"] = static_cast<double>(pushes.size());
  state.counters["errors"] = static_cast<double>(errors);
  state.SetLabel(std::to_string(seconds) + " s" + (firstError.empty() ? "" : ", first error: " + firstError));
}
BENCHMARK(BM_SteadyLoad)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace ledger_bench

}  // namespace carvelo::bench
