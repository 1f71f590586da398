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
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

SnapshotScale chosenScale() {
  const char* name = std::getenv("CARVELO_SERVICE_BENCH_SCALE");
  for (SnapshotScale scale :
       {SnapshotScale::full, SnapshotScale::half, SnapshotScale::quarter, SnapshotScale::small, SnapshotScale::tiny}) {
    if (name != nullptr && std::string(name) == scaleName(scale)) return scale;
  }
  return SnapshotScale::full;
}

void reportLatencies(benchmark::State& state, const std::vector<double>& milliseconds) {
  state.counters["p50_ms"] = percentileOf(milliseconds, 0.50);
  state.counters["p95_ms"] = percentileOf(milliseconds, 0.95);
  state.counters["requests"] = static_cast<double>(milliseconds.size());
}

// Sales of one unit each of three medicines, taken in turn from those the
// till's shop holds in stock; a partition of n sells only every n-th
// medicine, so that devices selling from different partitions never touch
// the same batch. A medicine running out is counted in first: 100 units
// more in its longest-lasting batch.
class SaleSource {
 public:
  BusinessCommand next(const DashboardSnapshot& snapshot, std::size_t partition, std::size_t partitions,
                       const QString& key) {
    if (stocked_.empty()) {
      const DateTime day = inventoryDay(snapshot.referenceDate());
      QHash<QString, std::pair<std::int64_t, const MedicineBatch*>> held;
      for (const MedicineBatch& batch : snapshot.batches()) {
        if (!batch.medicineId || !batch.isAvailableAt(day)) continue;
        auto& [units, longest] = held[*batch.medicineId];
        units += batch.quantity;
        if (longest == nullptr || batch.expiresAt.fieldMicros() > longest->expiresAt.fieldMicros()) longest = &batch;
      }
      for (const Medicine& medicine : snapshot.medicines()) {
        const auto found = held.constFind(medicine.id);
        if (found != held.constEnd() && found->first >= 3)
          stocked_.push_back({medicine, found->second->id, found->first});
      }
      turns_.assign(partitions, 0);
    }
    const std::size_t share = stocked_.size() / partitions;
    if (share < 3) throw std::runtime_error("The shop has too few medicines in stock.");
    CreateSaleCommand sale;
    sale.idempotencyKey = key;
    sale.invoice = QStringLiteral("BENCH-") + key;
    sale.customer = QStringLiteral("Walk-in customer");
    for (int k = 0; k < 3; ++k) {
      Stocked& item = stocked_[((turns_[partition]++) % share) * partitions + partition];
      if (item.units < 1) {
        turns_[partition] -= k + 1;  // the sale comes again once the stock is counted in
        item.units += 100;
        return AdjustStockCommand{.idempotencyKey = key,
                                  .batchId = item.batchId,
                                  .quantityChange = 100,
                                  .reason = QStringLiteral("Count"),
                                  .demoApproved = true};
      }
    }
    turns_[partition] -= 3;
    for (int k = 0; k < 3; ++k) {
      Stocked& item = stocked_[((turns_[partition]++) % share) * partitions + partition];
      --item.units;
      sale.items.append(SaleItem{item.medicine.id, 1, item.medicine.currentSellingPriceMinor});
      sale.paidMinor += item.medicine.currentSellingPriceMinor;
    }
    return sale;
  }

 private:
  struct Stocked {
    Medicine medicine;
    QString batchId;  // the batch a count goes into
    std::int64_t units = 0;
  };
  std::vector<Stocked> stocked_;
  std::vector<std::size_t> turns_;
};

// A tea bill of the business day, made as a device's translation makes it:
// the one new expense named by its slot, expected absent.
Json expenseIntent(const QString& key) {
  const QString expense = wire::uuidV5(QStringLiteral("5f0e6d2c-8b1a-4e97-a3c4-2d1e0f9b8a76"), key);
  const std::string day = benchNow().toIsoString().left(10).toStdString();
  return Json{{"type", "ledger.commit.v2"},
              {"payload",
               {{"contractVersion", 2},
                {"commandType", "expense.record"},
                {"command",
                 {{"key", expense.toStdString()},
                  {"category", "Staff welfare"},
                  {"description", "Tea and snacks"},
                  {"amountMinor", 45000},
                  {"date", day}}},
                {"identities", {{"expense", expense.toStdString()}}},
                {"expectedVersions", {{wire::referenceKey(u"expenses", expense).toStdString(), 0}}},
                {"occurredAt", benchNow().toIsoString().toStdString()},
                {"businessDate", day}}}};
}

// A shop of the environment with its till and the source of its sales;
// writes on its till are serial.
struct BenchShop {
  std::string shopId;
  std::unique_ptr<HostedTill> till;
  SaleSource sales;
  std::mutex mutex;

  // The next sale (or count) of the partition written on the till, as the
  // device's next operation; a shop without a till records an expense.
  Json nextSale(PushingDevice& device, std::size_t partition = 0, std::size_t partitions = 1) {
    const QString key = QString::fromStdString(device.deviceId() + "-" + std::to_string(device.lastSeq() + 1));
    if (!till) return device.operation(expenseIntent(key));
    std::lock_guard lock(mutex);
    const std::optional<Json> intent =
        till->write(sales.next(*till->snapshot(), partition, partitions, key), benchNow());
    if (!intent) throw std::runtime_error("The till refused a command: " + till->refusal());
    return device.operation(*intent);
  }
  void settle(const Json& results) {
    if (!till) return;
    std::lock_guard lock(mutex);
    till->settle(results);
  }
};

constexpr int kSteadyShops = 5;
constexpr int kDevicesPerShop = 4;

// The loaded shop, its till and what the load took when this run made it;
// beside it the four shops of the steady load, which only record expenses:
// a process keeps the snapshots of two workspace files, so one till is all
// the steady load can write on without reading a file again.
class LoadedShop {
 public:
  static LoadedShop& instance() {
    if (!held()) held() = std::make_unique<LoadedShop>();
    return *held();
  }
  static std::unique_ptr<LoadedShop>& held() {
    static std::unique_ptr<LoadedShop> shop;
    return shop;
  }

  LoadedShop()
      : root_(fs::temp_directory_path() / (std::string("carvelo-bench-service-") + scaleName(chosenScale()))),
        environment_(fs::exists(root_ / "loaded") ? std::optional<fs::path>(root_) : startAfresh()),
        device_(environment_.shopId(), environment_.deviceId(), 0) {
    shops_.push_back(std::make_unique<BenchShop>());
    shops_[0]->shopId = environment_.shopId();
    shops_[0]->till = std::make_unique<HostedTill>(tillPath("till"));
    if (!fs::exists(root_ / "loaded")) {
      load_ = loadShopHistory(environment_, *shops_[0]->till, device_, chosenScale(), true);
      std::ofstream(root_ / "loaded") << load_->operations << '\n';
    }
    environment_.setNow(unixSecondsOf(benchNow()));
    device_ = PushingDevice(environment_.shopId(), environment_.deviceId(), lastSeq(device_));
    head_ = journalHead();
  }

  ServiceEnvironment& environment() { return environment_; }
  BenchShop& shop() { return *shops_[0]; }
  PushingDevice& device() { return device_; }
  const std::optional<HistoryLoad>& load() const { return load_; }
  std::int64_t head() const { return head_; }

  // The shops of the steady load, the loaded one first, and their devices.
  std::vector<BenchShop*> steadyShops(std::vector<PushingDevice>& devices) {
    for (int s = static_cast<int>(shops_.size()); s < kSteadyShops; ++s) {
      shops_.push_back(std::make_unique<BenchShop>());
      shops_.back()->shopId = "steady-shop-" + std::to_string(s);
    }
    environment_.setNow(unixSecondsOf(benchNow()));
    std::vector<BenchShop*> shops;
    for (const auto& shop : shops_) {
      std::vector<std::string> ids;
      for (int k = 0; k < kDevicesPerShop; ++k) ids.push_back(shop->shopId + "-counter-" + std::to_string(k));
      environment_.addShop(shop->shopId, ids);
      for (const std::string& id : ids)
        devices.emplace_back(shop->shopId, id, lastSeq(PushingDevice(shop->shopId, id, 0)));
      shops.push_back(shop.get());
    }
    return shops;
  }

  std::int64_t lastSeq(const PushingDevice& device) {
    HttpsClient client(environment_.port(), environment_.certificatePem(), ServiceEnvironment::kServerName);
    const HttpsAnswer status =
        client.request("GET", "/v1/shops/" + device.shopId() + "/sync/status?deviceId=" + device.deviceId(), "",
                       environment_.idToken());
    if (status.status != 200) throw std::runtime_error("The status answered " + status.body);
    return parseJson(status.body).at("lastSeq").get<std::int64_t>();
  }

  std::int64_t journalHead() {
    pg::Connection connection(environment_.connectionString());
    return std::stoll(
        connection.exec("SELECT journal_head FROM shop WHERE id = $1", {environment_.shopId()}).text(0, 0));
  }

  double databaseGiB() {
    pg::Connection connection(environment_.connectionString());
    const pg::Result size = connection.exec("SELECT pg_database_size(current_database())");
    return static_cast<double>(std::stoll(size.text(0, 0))) / (1024.0 * 1024 * 1024);
  }
  std::int64_t ledgerRecords() {
    pg::Connection connection(environment_.connectionString());
    return std::stoll(
        connection.exec("SELECT count(*) FROM ledger_record WHERE shop_id = $1", {environment_.shopId()}).text(0, 0));
  }

 private:
  // A load that did not finish is made again from nothing.
  std::optional<fs::path> startAfresh() {
    fs::remove(root_ / "made");
    return root_;
  }
  QString tillPath(const std::string& name) const {
    return QString::fromStdString((root_ / (name + ".sqlite")).string());
  }

  fs::path root_;
  ServiceEnvironment environment_;
  PushingDevice device_;
  std::vector<std::unique_ptr<BenchShop>> shops_;
  std::optional<HistoryLoad> load_;
  std::int64_t head_ = 0;
};

LoadedShop* loadedShopOr(benchmark::State& state) {
  try {
    return &LoadedShop::instance();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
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

}  // namespace

void shutdownLedgerBenchmarks() { LoadedShop::held().reset(); }

}  // namespace carvelo::bench
