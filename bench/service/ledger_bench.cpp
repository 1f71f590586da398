// The hosted ledger on loopback TLS over the generated three-year shop,
// loaded through pushes of its history (about 200,000 operations at full
// size) into a cluster kept in the temporary folder, so that later runs skip
// the load. CARVELO_SERVICE_BENCH_SCALE (full, half, quarter, small, tiny)
// picks another size for quick runs; so does CARVELO_STEADY_LOAD_SECONDS for
// the steady load's ten minutes.
#include "core/engine/apply_command.h"
#include "core/engine/medicine_commands.h"
#include "core/records/calendar.h"
#include "ledger_wire/collections.h"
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

constexpr int kSideBySideTurns = 50;
// Units of the drained medicine in each till's sale of a turn: 1, 2, 1, 2, ..., 150 over the run.
std::int64_t drainedUnits(int turn) { return 1 + turn % 2; }
constexpr std::int64_t kDrainedPerRun = 150;
// With sales of 1, 1, 2, 2, ... units, a first batch of 41 units runs out inside a sale of two in turn 14, drawn
// down by the first till's sale of that turn: the second till's sale, listed from the state before, is then drawn
// from two batches.
constexpr std::int64_t kSmallBatchUnits = 41;
// What the medicine's other batches must hold: the rest of the run, with room for the other benchmarks' sales.
constexpr std::int64_t kLaterUnits = kDrainedPerRun + 100;

// The medicine whose earliest sellable batch the run empties, and what the first till records for it before the
// run.
struct DrainedMedicine {
  Medicine medicine;
  std::vector<BusinessCommand> preparation;
};

// The best stocked medicine whose sellable batches all expire after tomorrow, given a small batch expiring the day
// before its earliest one, so that sales draw it first, and, when short, units counted into its longest-lasting
// batch. `key` names the batch and the count.
DrainedMedicine drainedMedicine(const DashboardSnapshot& snapshot, const QString& key) {
  const DateTime day = inventoryDay(snapshot.referenceDate());
  struct Sellable {
    std::int64_t units = 0;
    const MedicineBatch* earliest = nullptr;
    const MedicineBatch* latest = nullptr;
  };
  QHash<QString, Sellable> sellable;
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (!batch.medicineId || !batch.isAvailableAt(day) || batch.manufacturedAt.dayNumber() > day.dayNumber()) continue;
    Sellable& held = sellable[*batch.medicineId];
    held.units += batch.quantity;
    if (!held.earliest || batch.expiresAt.dayNumber() < held.earliest->expiresAt.dayNumber()) held.earliest = &batch;
    if (!held.latest || batch.expiresAt.dayNumber() >= held.latest->expiresAt.dayNumber()) held.latest = &batch;
  }
  const Medicine* stocked = nullptr;
  Sellable best;
  for (const Medicine& medicine : snapshot.medicines()) {
    const auto found = sellable.constFind(medicine.id);
    if (found == sellable.constEnd() || found->earliest->expiresAt.dayNumber() <= day.dayNumber() + 1) continue;
    if (found->units > best.units) {
      stocked = &medicine;
      best = *found;
    }
  }
  if (stocked == nullptr) throw std::runtime_error("No medicine has stock that expires after tomorrow.");
  DrainedMedicine drained{*stocked, {}};
  if (best.units < kLaterUnits) {
    drained.preparation.push_back(AdjustStockCommand{.idempotencyKey = key + QStringLiteral("-count"),
                                                     .batchId = best.latest->id,
                                                     .quantityChange = kLaterUnits - best.units,
                                                     .reason = QStringLiteral("Count"),
                                                     .demoApproved = true});
  }
  BatchDraft batch{.batchNumber = QStringLiteral("SIDE-") + key,
                   .manufacturedAt = day,
                   .expiresAt = inventoryDay(best.earliest->expiresAt).addDays(-1),
                   .initialQuantity = kSmallBatchUnits,
                   .purchaseRateMinor = std::max<std::int64_t>(1, stocked->currentSellingPriceMinor / 2)};
  drained.preparation.push_back(AddBatchCommand{stocked->id, std::move(batch)});
  return drained;
}

// The wire collection of a sale's slot.
QStringView slotCollection(const std::string& slot) {
  if (slot == "invoice") return wire::kSales;
  if (slot == "receipt") return wire::kReceipts;
  if (slot.ends_with(".line")) return wire::kSaleLines;
  if (slot.ends_with(".movement")) return wire::kStockMovements;
  throw std::runtime_error("A sale names an unknown slot: " + slot);
}

// The first till's sale as the second till makes it from the same state, before either is pushed: the same
// items listed from the same batches at the same versions, under the second till's own key, invoice and ids.
Json sameSaleOnSecondTill(const Json& intent, const std::string& name) {
  static const QString kNamespace = QStringLiteral("8e3d1c5a-7b2f-4a90-b6e1-3c9d0f2a4b17");
  const auto idOf = [&](const std::string& part) {
    return wire::uuidV5(kNamespace, QString::fromStdString(name + "/" + part)).toStdString();
  };
  Json payload = intent.at("payload");
  payload["command"]["idempotencyKey"] = idOf("key");
  payload["command"]["invoice"] = "SIDE-" + name;
  Json& expected = payload["expectedVersions"];
  for (auto& [slot, id] : payload["identities"].items()) {
    const QStringView collection = slotCollection(slot);
    const std::string fresh = idOf(slot);
    const std::string was = wire::referenceKey(collection, QString::fromStdString(id.get<std::string>())).toStdString();
    if (expected.contains(was)) {
      const Json version = expected.at(was);
      expected.erase(was);
      expected[wire::referenceKey(collection, QString::fromStdString(fresh)).toStdString()] = version;
    }
    id = fresh;
  }
  return Json{{"type", intent.at("type")}, {"payload", std::move(payload)}};
}

// Per medicine (global id), the batches and units a sale lists or its lines were drawn from, in batch order.
using Allocations = std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>>;

Allocations listedAllocations(const Json& intent) {
  Allocations listed;
  for (const Json& item : intent.at("payload").at("command").at("items")) {
    auto& batches = listed[item.at("medicineId").get<std::string>()];
    for (const Json& allocation : item.at("allocations"))
      batches.emplace_back(allocation.at("batchId").get<std::string>(), allocation.at("quantity").get<std::int64_t>());
    std::sort(batches.begin(), batches.end());
  }
  return listed;
}

Allocations drawnAllocations(const Json& result) {
  Allocations drawn;
  for (const Json& effect : result.at("effects")) {
    if (effect.at("collection") != "saleLines") continue;
    const Json& line = effect.at("record");
    drawn[line.at("medicineId").get<std::string>()].emplace_back(line.at("batchId").get<std::string>(),
                                                                 line.at("quantity").get<std::int64_t>());
  }
  for (auto& [medicine, batches] : drawn) std::sort(batches.begin(), batches.end());
  return drawn;
}

// Two tills of one shop sell the same three medicines side by side, 50 turns of one sale each: one unit each of
// two well stocked ones and 1 or 2 units of one whose earliest batch runs out in the run. In each turn both tills
// make their sale from the shop as it stood before the turn, the first pushes, then the second; the service
// decides each on the shop as it then stands, so the second till's listed batches are stale once the first till's
// sale drew the earliest batch down, and its sale is drawn from the next batch too. Between turns the first till
// applies the second's sale as pulled from the journal. Rejections counts the sales the service refused (none is
// right); stale_listings the second till's sales drawn otherwise than listed. The run fails when the earliest
// batch never ran out or no sale was drawn from two batches. The pushes' p95 compares with BM_LedgerPush/1, a push
// of one sale by a till that has seen every sale before it.
void BM_SideBySideTills(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return;
  ServiceEnvironment& environment = shop->environment();
  std::vector<double> latencies;
  std::int64_t rejections = 0;
  std::int64_t staleListings = 0;
  std::int64_t splitSales = 0;
  std::string label;
  try {
    const std::string secondId = environment.deviceId() + "-side";
    environment.addShop(environment.shopId(), {secondId});
    PushingDevice second(environment.shopId(), secondId,
                         shop->lastSeq(PushingDevice(environment.shopId(), secondId, 0)));
    HostedTill& till = *shop->shop().till;
    PushingDevice& first = shop->device();
    HttpsClient client(environment.port(), environment.certificatePem(), ServiceEnvironment::kServerName);

    const QString key = QString::fromStdString(first.deviceId() + "-" + std::to_string(first.lastSeq() + 1));
    const DrainedMedicine drained = drainedMedicine(*till.snapshot(), key);
    for (const BusinessCommand& command : drained.preparation) {
      // Outside the timing, as the first till's own operations.
      const std::optional<Json> intent = till.write(command, benchNow());
      if (!intent) throw std::runtime_error("The till refused to prepare the run: " + till.refusal());
      shop->shop().settle(pushOperations(environment, first, {first.operation(*intent)}));
    }
    std::vector<Medicine> medicines{drained.medicine};
    for (const Medicine& medicine : bestStocked(*till.snapshot())) {
      if (medicine.id != drained.medicine.id && medicines.size() < 3) medicines.push_back(medicine);
    }

    const auto sale = [&](int turn) {
      CreateSaleCommand made;
      made.idempotencyKey = QString::fromStdString(first.deviceId() + "-" + std::to_string(first.lastSeq() + 1));
      made.invoice = QStringLiteral("SIDE-") + made.idempotencyKey;
      made.customer = QStringLiteral("Walk-in customer");
      for (const Medicine& medicine : medicines) {
        const std::int64_t units = medicine.id == drained.medicine.id ? drainedUnits(turn) : 1;
        made.items.append(SaleItem{medicine.id, units, medicine.currentSellingPriceMinor});
        made.paidMinor += units * medicine.currentSellingPriceMinor;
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
    const auto pulled = [&](const Json& result) {
      const std::int64_t after = result.at("cursor").get<std::int64_t>() - 1;
      const HttpsAnswer answer = client.request("GET",
                                                environment.shopPath() + "sync/pull?deviceId=" + first.deviceId() +
                                                    "&after=" + std::to_string(after) + "&limit=1",
                                                "", environment.idToken());
      if (answer.status != 200) throw std::runtime_error("The pull answered " + answer.body);
      const Json entries = parseJson(answer.body).at("entries");
      if (entries.size() != 1 || entries[0].at("operationId") != result.at("operationId"))
        throw std::runtime_error("The pull did not answer the second till's sale.");
      return entries[0];
    };

    std::string drainedId;  // global ids
    std::string earliestId;
    int turn = 0;
    std::optional<int> ranOutIn;
    const auto noteDrawn = [&](const Json& result) {
      const Allocations drawn = drawnAllocations(result);
      const auto lines = drawn.find(drainedId);
      if (lines != drawn.end() && lines->second.size() > 1) ++splitSales;
      for (const Json& effect : result.at("effects")) {
        if (effect.at("collection") == "batches" && effect.at("recordId") == earliestId &&
            effect.at("record").at("quantity") == 0)
          ranOutIn = turn;
      }
      return drawn;
    };
    for (auto _ : state) {
      for (turn = 0; turn < kSideBySideTurns; ++turn) {
        // Both sales are made from the state before either of this turn's sales.
        const Json firstSale = sale(turn);
        const Json secondSale = sameSaleOnSecondTill(firstSale, secondId + "-" + std::to_string(second.lastSeq() + 1));
        if (turn == 0) {
          const Json& item = firstSale.at("payload").at("command").at("items").at(0);
          drainedId = item.at("medicineId").get<std::string>();
          earliestId = item.at("allocations").at(0).at("batchId").get<std::string>();
        }
        const Json firstResults = pushed(first, firstSale);
        if (firstResults.at(0).at("status") != "accepted")
          throw std::runtime_error("The first till's sale was refused: " + firstResults.at(0).dump());
        shop->shop().settle(firstResults);
        noteDrawn(firstResults.at(0));
        const Json secondResults = pushed(second, secondSale);
        if (secondResults.at(0).at("status") != "accepted") {
          ++rejections;
          continue;
        }
        if (noteDrawn(secondResults.at(0)) != listedAllocations(secondSale)) ++staleListings;
        till.applyPulled(pulled(secondResults.at(0)));
      }
    }
    if (!ranOutIn)
      throw std::runtime_error("The earliest batch of " + drained.medicine.name.toStdString() + " never ran out.");
    if (splitSales == 0) throw std::runtime_error("No sale was drawn from two batches.");
    label = drained.medicine.name.toStdString() + ": earliest batch out in turn " + std::to_string(*ranOutIn + 1);
  } catch (const std::exception& error) {
    skipWith(state, error);
    return;
  }
  state.counters["rejections"] = static_cast<double>(rejections);
  state.counters["sales"] = static_cast<double>(latencies.size());
  state.counters["stale_listings"] = static_cast<double>(staleListings);
  state.counters["push_p50_ms"] = percentileOf(latencies, 0.50);
  state.counters["push_p95_ms"] = percentileOf(latencies, 0.95);
  state.SetLabel(label);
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
