// What a synced replica of the generated shop (every record registered)
// spends on the wire: translating a sale it journalled, settling the echoes
// of its own sales, and applying a page of other devices' sales with the
// page check. The snapshot cache is warm; a page on a file the process
// never read, the start's cold load and the two pages after it are
// reported apart.
//   carvelo_bench --benchmark_filter='translateSale|settleOwnEchoes|applyForeignSalePage'

#include "core/codec/snapshot_diff.h"
#include "core/codec/stored_record_lists.h"
#include "core/engine/apply_command.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/ledger_v2_own_acceptance.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "support/bench_commands.h"
#include "support/owner_grant.h"
#include "support/registered_replica.h"
#include "support/replica_ledger_view.h"
#include "support/stored_workspace.h"
#include "sync/support/ledger_entries.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace ledger_wire_bench {

constexpr int kOwnSales = 25;
constexpr int kPageSales = 100;

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The benchmark sale (three medicines with at least 30 units) at one unit
// a line, so that ten in a row find their stock.
CreateSaleCommand smallSale(const DashboardSnapshot& snapshot) {
  CreateSaleCommand sale = bench::saleCommand(snapshot);
  sale.paidMinor = 0;
  for (SaleItem& item : sale.items) {
    item.quantity = 1;
    sale.paidMinor += item.unitPriceMinor;
  }
  return sale;
}

// The next of a run of sales on `snapshot`, picked afresh every tenth.
CreateSaleCommand nextSale(const DashboardSnapshot& snapshot, std::int64_t serial) {
  static std::optional<CreateSaleCommand> picked;
  if (!picked || serial % 10 == 0) picked = smallSale(snapshot);
  return bench::withSerial(*picked, serial);
}

// A working copy of the stored, registered shop with kOwnSales sales
// written and their echoes staged.
struct WireShop {
  QTemporaryDir folder;
  QString path;
  SnapshotPtr snapshot;
  Json saleJournal;
  std::vector<Json> echoes;
  std::int64_t serial = 700000;  // a multiple of ten
  bool echoesSettled = false;

  explicit WireShop(SnapshotScale scale) : path(folder.filePath(QStringLiteral("replica.sqlite"))) {
    const QString stored = bench::storedWorkspace(
        QStringLiteral("carvelo-bench-synced-%1.sqlite").arg(QLatin1String(bench::scaleName(scale))),
        bench::benchWorkspace(), [scale] { return bench::largeSnapshot(scale); }, &bench::registerEveryRecord);
    // The copy is of the main file alone, so everything must be in it.
    LocalDatabase::open(stored).connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    QFile::copy(stored, path);
    snapshot = WorkspaceWriteTransaction::execute(path, bench::benchWorkspace(), bench::benchNow(), std::nullopt);
    WorkspaceWriteOptions options;
    options.authorization = std::make_shared<bench::OwnerGrant>();
    options.replicaRegistry = sqliteReplicaRegistryFactory();
    for (int i = 0; i < kOwnSales; ++i) {
      const CreateSaleCommand sale = nextSale(*snapshot, serial++);
      snapshot = WorkspaceWriteTransaction::execute(path, bench::benchWorkspace(), bench::benchNow(), sale,
                                                    std::nullopt, options);
      inTransaction([&](LocalDatabase& database) {
        const bench::JournalledOperation operation = bench::lastJournalledOperation(database);
        if (i == 0) saleJournal = operation.payload;
        echoes.push_back(bench::stageOwnEcho(database, operation, 1000000 + i));
      });
    }
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  }

  void inTransaction(const std::function<void(LocalDatabase&)>& use) {
    WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
      sqlite::Transaction transaction(session.database().connection(), sqlite::Transaction::Mode::Immediate);
      use(session.database());
      transaction.commit();
    });
  }

  void settleEchoes() {
    if (echoesSettled) return;
    inTransaction([&](LocalDatabase& database) {
      for (const Json& echo : echoes) LedgerV2OwnAcceptance().applyOwnAcceptance(database, echo);
    });
    echoesSettled = true;
  }
};

WireShop& wireShop(SnapshotScale scale) {
  static std::map<SnapshotScale, std::unique_ptr<WireShop>> shops;
  std::unique_ptr<WireShop>& shop = shops[scale];
  if (!shop) shop = std::make_unique<WireShop>(scale);
  return *shop;
}

void translateSale(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const Json payload = wireShop(scale).saleJournal;
  const std::shared_ptr<const LedgerV2Translator> translator = ledgerV2Translator();
  Json intents;
  try {
    intents = translator->translate(payload);
  } catch (const std::exception& error) {
    // The text must outlive the benchmark's report.
    static std::string refusal;
    refusal = error.what();
    state.SkipWithError(refusal.c_str());
    return;
  }
  for (auto _ : state) {
    intents = translator->translate(payload);
    benchmark::DoNotOptimize(intents);
  }
  state.counters["effects"] = static_cast<double>(payload.at("recordEffects").size());
  state.SetLabel(bench::scaleName(scale));
}

void settleOwnEchoes(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  WireShop& shop = wireShop(scale);
  if (shop.echoesSettled) {
    state.SkipWithError("the echoes were settled by an earlier benchmark");
    return;
  }
  LocalDatabase database = LocalDatabase::open(shop.path);
  sqlite::Connection& connection = database.connection();
  for (auto _ : state) {
    state.PauseTiming();
    connection.exec("BEGIN IMMEDIATE");
    state.ResumeTiming();
    for (const Json& echo : shop.echoes) LedgerV2OwnAcceptance().applyOwnAcceptance(database, echo);
    state.PauseTiming();
    connection.exec("ROLLBACK");
    state.ResumeTiming();
  }
  state.counters["echoes"] = kOwnSales;
  state.SetLabel(bench::scaleName(scale));
}

// Another device's view of the records its sales wrote: what the replica
// holds, the records of the sale itself, and its new receipt under a UUID.
class ForeignView : public ReplicaLedgerView {
 public:
  ForeignView(LocalDatabase& database, const Json& effects) : ReplicaLedgerView(database), registry_(database) {
    for (const Json& effect : effects) {
      if (!effect.contains("record")) continue;
      const QString collection = fromStd(effect.at("collection").get<std::string>());
      const QString id = fromStd(effect.at("recordId").get<std::string>());
      records_[{collection, id}] = effect.at("record");
      if (!registry_.entity(wire::wireCollectionOf(collection), id)) created_[{collection, id}] = newUuid();
    }
  }

  QString globalId(QStringView collection, const QString& localId) const override {
    const auto created = created_.find({collection.toString(), localId});
    if (created == created_.end()) return ReplicaLedgerView::globalId(collection, localId);
    // A record the sale made keeps a UUID id, as the replica does.
    return QUuid::fromString(localId).isNull() ? created->second : localId;
  }
  std::optional<Json> storedRecord(QStringView collection, const QString& localId) const override {
    const auto found = records_.find({collection.toString(), localId});
    if (found != records_.end()) return found->second;
    return ReplicaLedgerView::storedRecord(collection, localId);
  }

 private:
  mutable SqliteReplicaRegistry registry_;
  std::map<std::pair<QString, QString>, Json> records_;
  std::map<std::pair<QString, QString>, QString> created_;
};

// kPageSales sales of another device, made on `snapshot` one after the
// other, as the page of entries that follows `cursor`; `snapshot` moves on.
Json foreignSalePage(WireShop& shop, SnapshotPtr& snapshot, std::int64_t cursor) {
  LocalDatabase database = LocalDatabase::open(shop.path);
  SqliteReplicaRegistry registry(database);
  std::map<std::pair<QString, QString>, std::int64_t> versions;
  Json entries = Json::array();
  for (int i = 0; i < kPageSales; ++i) {
    const SnapshotPtr result = applyCommand(snapshot, nextSale(*snapshot, shop.serial++));
    const SnapshotPtr after =
        SnapshotMapper::stableNewIds(*snapshot, result, diffSnapshots(*snapshot, *result), [] { return newUuid(); });
    const Json local = changedRecordEffects(*snapshot, *after, diffSnapshots(*snapshot, *after));
    const ForeignView view(database, local);
    Json effects = Json::array();
    for (wire::LedgerEffect effect : wire::wireEffectsOf(local, view)) {
      std::int64_t& version = versions[{effect.collection, effect.recordId}];
      if (version == 0) {
        const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
        version = row ? row->acceptedVersion : 0;
      }
      effect.version = ++version;
      effects.push_back(effect.toJson());
    }
    ++cursor;
    entries.push_back(bench::acceptedEntry(cursor, QStringLiteral("other-device:sale-") + QString::number(cursor),
                                           QStringLiteral("other-device"), std::move(effects)));
    snapshot = after;
  }
  return {{"entries", std::move(entries)}, {"nextCursor", cursor}, {"hasMore", false}};
}

void applyPage(WireShop& shop, const Json& page) {
  WorkspaceSnapshotCache::instance().run(shop.path, [&](WorkspaceSnapshotCache::Session& session) {
    LedgerV2Incoming incoming(&session);
    DurableInbox inbox(session.database(), incoming);
    // As the sync cycle applies it.
    session.writeWithLogCopiedLater([&] { inbox.applyPage(page, bench::benchNow()); });
  });
}

void applyForeignSalePage(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  WireShop& shop = wireShop(scale);
  shop.settleEchoes();
  SnapshotPtr snapshot = shop.snapshot;
  std::int64_t cursor = 0;
  {
    LocalDatabase database = LocalDatabase::open(shop.path);
    auto read = database.connection().prepare("SELECT ifnull(max(cursor), 0) FROM sync_checkpoint");
    read.step();
    cursor = read.columnInt64(0);
  }
  // A page on a file the process never read checks it by reading every
  // row. The program reads the replica as it starts (its dashboard), so
  // its first page starts from that cold load's snapshot, and the next one
  // from the snapshot the first page checked; each is reported apart.
  const auto timedPage = [&](const char* counter) {
    const Json page = foreignSalePage(shop, snapshot, cursor);
    cursor += kPageSales;
    QElapsedTimer timer;
    timer.start();
    applyPage(shop, page);
    state.counters[counter] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  };
  try {
    WorkspaceSnapshotCache::instance().clear();
    timedPage("firstWithoutSnapshotMs");
    WorkspaceSnapshotCache::instance().clear();
    QElapsedTimer timer;
    timer.start();
    WorkspaceWriteTransaction::execute(shop.path, bench::benchWorkspace(), bench::benchNow(), std::nullopt);
    state.counters["coldLoadMs"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timedPage("firstAfterColdLoadMs");
    timedPage("secondPageMs");
  } catch (const std::exception& error) {
    static std::string failure;
    failure = error.what();
    state.SkipWithError(failure.c_str());
    return;
  }
  Json page;
  for (auto _ : state) {
    state.PauseTiming();
    page = foreignSalePage(shop, snapshot, cursor);
    cursor += kPageSales;
    state.ResumeTiming();
    applyPage(shop, page);
  }
  shop.snapshot = snapshot;
  state.counters["entries"] = kPageSales;
  state.SetLabel(bench::scaleName(scale));
}

BENCHMARK(translateSale)->Arg(int(SnapshotScale::full))->Unit(benchmark::kMicrosecond);
BENCHMARK(settleOwnEchoes)->Arg(int(SnapshotScale::full))->Unit(benchmark::kMillisecond);
BENCHMARK(applyForeignSalePage)->Arg(int(SnapshotScale::full))->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace ledger_wire_bench
