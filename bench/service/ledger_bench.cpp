// The hosted ledger on loopback TLS over the generated three-year shop,
// loaded through pushes of its history (about 200,000 operations at full
// size) into a cluster kept in the temporary folder, so that later runs skip
// the load. CARVELO_SERVICE_BENCH_SCALE (full, half, quarter, small, tiny)
// picks another size for quick runs; so does CARVELO_STEADY_LOAD_SECONDS for
// the steady load's ten minutes.
#include "core/records/calendar.h"
#include "service/hosted_till.h"
#include "service/route_load.h"
#include "service/service_environment.h"
#include "service/shop_history_load.h"
#include "service/store/pg_connection.h"
#include "service/store/pg_result.h"
#include "support/service/https_client.h"
#include "support/stored_workspace.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

namespace carvelo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

SnapshotScale chosenScale() {
  const char* name = std::getenv("CARVELO_SERVICE_BENCH_SCALE");
  for (SnapshotScale scale : {SnapshotScale::full, SnapshotScale::half, SnapshotScale::quarter, SnapshotScale::small,
                              SnapshotScale::tiny}) {
    if (name != nullptr && std::string(name) == scaleName(scale)) return scale;
  }
  return SnapshotScale::full;
}

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

void reportLatencies(benchmark::State& state, const std::vector<double>& milliseconds) {
  state.counters["p50_ms"] = percentile(milliseconds, 0.50);
  state.counters["p95_ms"] = percentile(milliseconds, 0.95);
  state.counters["requests"] = static_cast<double>(milliseconds.size());
}

// The loaded shop, its till and what the load took when this run made it.
class LoadedShop {
 public:
  static LoadedShop& instance() {
    static std::unique_ptr<LoadedShop> shop;
    if (!shop) shop = std::make_unique<LoadedShop>();
    return *shop;
  }

  LoadedShop()
      : root_(fs::temp_directory_path() / (std::string("carvelo-bench-service-") + scaleName(chosenScale()))),
        environment_(fs::exists(root_ / "loaded") ? std::optional<fs::path>(root_) : startAfresh()),
        till_(QString::fromStdString((root_ / "till.sqlite").string())) {
    if (!fs::exists(root_ / "loaded")) {
      load_ = loadShopHistory(environment_, till_, chosenScale());
      std::ofstream(root_ / "loaded") << load_->operations << '\n';
    }
    environment_.setNow(unixSecondsOf(benchNow()));
    HttpsClient client(environment_.port(), environment_.certificatePem(), ServiceEnvironment::kServerName);
    const HttpsAnswer status = client.request(
        "GET", environment_.shopPath() + "sync/status?deviceId=" + environment_.deviceId(), "", environment_.idToken());
    till_.setLastSeq(parseJson(status.body).at("lastSeq").get<std::int64_t>());
    head_ = till_.lastSeq();
  }

  ServiceEnvironment& environment() { return environment_; }
  HostedTill& till() { return till_; }
  const std::optional<HistoryLoad>& load() const { return load_; }
  std::int64_t head() const { return head_; }

  double databaseGiB() {
    pg::Connection connection(environment_.connectionString());
    const pg::Result size = connection.exec("SELECT pg_database_size(current_database())");
    return static_cast<double>(std::stoll(size.text(0, 0))) / (1024.0 * 1024 * 1024);
  }
  std::int64_t ledgerRecords() {
    pg::Connection connection(environment_.connectionString());
    return std::stoll(connection.exec("SELECT count(*) FROM ledger_record").text(0, 0));
  }

  // A sale of one unit each of three medicines, taken in turn from those with stock to spare.
  CreateSaleCommand nextSale() {
    if (stocked_.empty()) {
      const DashboardSnapshot& snapshot = *till_.snapshot();
      const DateTime day = inventoryDay(snapshot.referenceDate());
      QHash<QString, std::int64_t> units;
      for (const MedicineBatch& batch : snapshot.batches()) {
        if (batch.medicineId && batch.isAvailableAt(day)) units[*batch.medicineId] += batch.quantity;
      }
      for (const Medicine& medicine : snapshot.medicines()) {
        if (units.value(medicine.id) >= 10) stocked_.push_back({medicine, units.value(medicine.id)});
      }
    }
    CreateSaleCommand sale;
    sale.customer = QStringLiteral("Walk-in customer");
    for (std::size_t looked = 0; sale.items.size() < 3 && looked < stocked_.size(); ++looked) {
      auto& [medicine, units] = stocked_[(turn_++) % stocked_.size()];
      if (units == 0) continue;
      --units;
      sale.items.append(SaleItem{medicine.id, 1, medicine.currentSellingPriceMinor});
      sale.paidMinor += medicine.currentSellingPriceMinor;
    }
    if (sale.items.size() < 3) throw std::runtime_error("The shop has too few medicines in stock.");
    const std::int64_t serial = till_.lastSeq() + 1;
    sale.idempotencyKey = QStringLiteral("bench-sale-%1").arg(serial);
    sale.invoice = QStringLiteral("BENCH-S-%1").arg(serial);
    return sale;
  }

  Json nextSaleOperation() {
    const std::optional<Json> operation = till_.write(nextSale(), benchNow());
    if (!operation) throw std::runtime_error("The till refused a sale: " + till_.refusal());
    return *operation;
  }

 private:
  // A load that did not finish is made again from nothing.
  std::optional<fs::path> startAfresh() {
    fs::remove(root_ / "made");
    return root_;
  }

  fs::path root_;
  ServiceEnvironment environment_;
  HostedTill till_;
  std::optional<HistoryLoad> load_;
  std::int64_t head_ = 0;
  std::vector<std::pair<Medicine, std::int64_t>> stocked_;  // and the units left to sell
  std::size_t turn_ = 0;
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
  state.SetLabel(std::string(scaleName(chosenScale())) + (shop->load() ? ", loaded now" : ", kept from an earlier run"));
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
      for (std::size_t k = 0; k < count; ++k) operations.push_back(shop->nextSaleOperation());
      const auto sent = Clock::now();
      const Json results = pushOperations(shop->environment(), operations);
      const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
      state.SetIterationTime(seconds);
      latencies.push_back(seconds * 1000);
      shop->till().settle(results);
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
  const std::int64_t head = shop->till().lastSeq();
  HttpsClient client(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName);
  std::mt19937_64 random(36);
  std::vector<double> latencies;
  for (auto _ : state) {
    const std::int64_t after = std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, head - 100))(random);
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
  const std::int64_t head = shop->till().lastSeq();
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

}  // namespace
}  // namespace carvelo::bench
