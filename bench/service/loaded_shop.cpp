/*
 * Picks the benchmark shop's size and folder from environment variables, builds the expense
 * command for shops without a till, and hands out the one shop the process shares. The first
 * loadedShopOr call constructs that shop, whose constructor asks keptShopFolder and, for a new
 * load, chosenScale. An exception on the way ends in skipWith, so only that benchmark is skipped.
 */
#include "service/loaded_shop.h"

#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"
#include "support/stored_workspace.h"

#include <cstdlib>

namespace carvelo::bench {

SnapshotScale chosenScale() {
  const char* name = std::getenv("CARVELO_SERVICE_BENCH_SCALE");
  for (SnapshotScale scale :
       {SnapshotScale::full, SnapshotScale::half, SnapshotScale::quarter, SnapshotScale::small, SnapshotScale::tiny}) {
    if (name != nullptr && std::string(name) == scaleName(scale)) return scale;
  }
  return SnapshotScale::full;
}

std::filesystem::path keptShopFolder() {
  const char* folder = std::getenv("CARVELO_SERVICE_BENCH_FOLDER");
  if (folder != nullptr && *folder != '\0') return folder;
  // The size is part of the name, so a tiny load in carvelo-bench-service-tiny is never reused as
  // a full one.
  return std::filesystem::temp_directory_path() / (std::string("carvelo-bench-service-") + scaleName(chosenScale()));
}

Json expenseIntent(const QString& key) {
  // A version 5 UUID depends only on namespace and key, so repeating a key names the same expense.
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

void skipWith(benchmark::State& state, const std::exception& failure) {
  // Static because what() points into an exception that is gone once the caller's catch block
  // ends.
  static std::string text;
  text = failure.what();
  state.SkipWithError(text.c_str());
}

LoadedShop* loadedShopOr(benchmark::State& state) {
  // If construction throws, held() stays empty and the next benchmark tries again.
  return madeOr(state, []() -> LoadedShop& { return LoadedShop::instance(); });
}

void shutdownLedgerBenchmarks() { LoadedShop::held().reset(); }

}  // namespace carvelo::bench
