#pragma once

// The generated three-year shop loaded into the hosted ledger through
// pushes of its history, in a cluster kept in the temporary folder, so that
// later runs skip the load. CARVELO_SERVICE_BENCH_SCALE (full, half,
// quarter, small, tiny) picks another size for quick runs, and
// CARVELO_SERVICE_BENCH_FOLDER another folder than the size's own, for a
// run beside another one of the same size.

#include "core/records/calendar.h"
#include "service/hosted_till.h"
#include "service/service_environment.h"
#include "service/shop_history_load.h"
#include "service/store/pg_connection.h"
#include "service/store/pg_result.h"
#include "support/large_snapshot.h"
#include "support/service/https_client.h"
#include "support/stored_workspace.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace carvelo::bench {

// The size CARVELO_SERVICE_BENCH_SCALE names; full unless it names one.
SnapshotScale chosenScale();
// Where the loaded shop of that size is kept.
std::filesystem::path keptShopFolder();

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
Json expenseIntent(const QString& key);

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
      : root_(keptShopFolder()),
        environment_(std::filesystem::exists(root_ / "loaded") ? std::optional<std::filesystem::path>(root_)
                                                               : startAfresh()),
        device_(environment_.shopId(), environment_.deviceId(), 0) {
    shops_.push_back(std::make_unique<BenchShop>());
    shops_[0]->shopId = environment_.shopId();
    shops_[0]->till = std::make_unique<HostedTill>(tillPath("till"));
    if (!std::filesystem::exists(root_ / "loaded")) {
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
  std::optional<std::filesystem::path> startAfresh() {
    std::filesystem::remove(root_ / "made");
    return root_;
  }
  QString tillPath(const std::string& name) const {
    return QString::fromStdString((root_ / (name + ".sqlite")).string());
  }

  std::filesystem::path root_;
  ServiceEnvironment environment_;
  PushingDevice device_;
  std::vector<std::unique_ptr<BenchShop>> shops_;
  std::optional<HistoryLoad> load_;
  std::int64_t head_ = 0;
};

// Skips the benchmark with the failure's text, kept for the report.
void skipWith(benchmark::State& state, const std::exception& failure);

// Runs `measure`, skipping the benchmark with any failure.
template <typename Measure>
void guarded(benchmark::State& state, Measure measure) {
  try {
    measure();
  } catch (const std::exception& failure) {
    skipWith(state, failure);
  }
}

// What `make` answers (made at first use), or null with the benchmark
// skipped when making it failed.
template <typename Make>
auto madeOr(benchmark::State& state, Make make) -> decltype(&make()) {
  try {
    return &make();
  } catch (const std::exception& failure) {
    skipWith(state, failure);
    return nullptr;
  }
}

// The loaded shop, made at first use; a failure skips the benchmark.
LoadedShop* loadedShopOr(benchmark::State& state);

}  // namespace carvelo::bench
