// A sale on a hosted till, from the repository call to the snapshot the
// service confirmed: the write journals it, the trigger runs a real sync
// cycle over loopback TLS (stage, push, pull of its echo), and the write
// answers once its confirmation is read. The till is a small shop
// bootstrapped from the service of the benchmark environment, stocked with
// one medicine the same way; p50 and p95 of the samples are the counters:
//   carvelo_service_bench --benchmark_filter='ConfirmedSale'

#include "core/async/futures.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/loopback_service_client.h"
#include "data/hosted/sync_transport.h"
#include "data/hosted/sync_trigger.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/sync_coordinator.h"
#include "service/service_environment.h"
#include "support/hosted_write_session_double.h"
#include "support/latency_percentile.h"
#include "support/owner_grant.h"
#include "sync/service/event_loop_await.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace carvelo::bench {
namespace confirmed_sale_bench {

using Clock = std::chrono::steady_clock;

// One hosted till of the environment's shop: its replica, bootstrapped from
// the service, its coordinator and the repository whose writes wait for
// the service.
class HostedShopTill {
 public:
  static HostedShopTill& instance() {
    static std::unique_ptr<HostedShopTill> till;
    if (!till) till = std::make_unique<HostedShopTill>();
    return *till;
  }

  HostedShopTill() : path_(folder_.filePath(QStringLiteral("till.sqlite"))) {
    testing::ensureApplication();
    ServiceEnvironment& environment = ServiceEnvironment::instance();
    const LocalWorkspace workspace{QString::fromStdString(environment.shopId()),
                                   QString::fromStdString(environment.ownerUid())};
    WorkspaceWriteTransaction::execute(path_, workspace, DateTime::nowUtc(), std::nullopt);
    const QString deviceId = LocalDatabase::open(path_).metadata(QStringLiteral("deviceId")).value();
    environment.addShop(environment.shopId(), {deviceId.toStdString()});

    const auto client =
        std::make_shared<testing::LoopbackServiceClient>(environment.port(), environment.certificatePem());
    const auto transport = std::make_shared<SyncTransport>(
        QUrl(QStringLiteral("https://localhost")), client, deviceId, workspace.shopId,
        std::make_shared<testing::FixedTokenProvider>(QString::fromStdString(environment.idToken())));
    replica_ = std::make_shared<ReplicaConnection>(path_);
    const std::shared_ptr<LedgerBootstrap> bootstrap = LedgerBootstrap::create(replica_, transport);
    while (!awaitOnLoop(bootstrap->runPage()).done) {
    }
    coordinator_ = awaitOnLoop(SyncCoordinator::create(replica_, transport, ledgerV2Translator()));

    repository_ = std::make_unique<SqliteBusinessRepository>(
        path_, workspace,
        SqliteRepositoryOptions{.authorizedWorkspace = std::make_shared<OwnerWorkspace>(),
                                .hostedSession = testing::hostedWriteSession(
                                    {.authorizer =
                                         [](const QString&) {
                                           return readyFuture<CommandAuthorizationPtr>(std::make_shared<OwnerGrant>());
                                         },
                                     .trigger = testing::triggerOf(coordinator_, &SyncCoordinator::runOnce)}),
                                .replicaRegistry = sqliteReplicaRegistryFactory(),
                                .translator = ledgerV2Translator()});
    stock_ = awaitOnLoop(repository_->runMedicineOperation(stockedMedicine()));
  }

  // A one-line sale of the stocked medicine under a fresh key.
  CreateSaleCommand nextSale() {
    const QString key = QStringLiteral("bench-confirmed-%1").arg(++serial_);
    return CreateSaleCommand{key,
                             QStringLiteral("INV-") + key,
                             QStringLiteral("Walk-in"),
                             std::nullopt,
                             {{stock_->medicines().first().id, 1, 400}},
                             400,
                             0,
                             std::nullopt,
                             std::nullopt};
  }

  SqliteBusinessRepository& repository() { return *repository_; }

 private:
  // Enough of one medicine for every sale of a run.
  static MedicineOperation stockedMedicine() {
    RegisterMedicineCommand command;
    command.medicine = MedicineDraft{.name = "Paracetamol 500", .mrpMinor = 500, .currentSellingPriceMinor = 400};
    command.batch = BatchDraft{.batchNumber = "P-1",
                               .manufacturedAt = DateTime::utc(2026, 1, 1),
                               .expiresAt = DateTime::utc(2029, 1, 1),
                               .initialQuantity = 1000000,
                               .purchaseRateMinor = 200};
    return {command, QStringLiteral("bench-stock")};
  }

  QTemporaryDir folder_;
  QString path_;
  std::shared_ptr<ReplicaConnection> replica_;
  std::shared_ptr<SyncCoordinator> coordinator_;
  std::unique_ptr<SqliteBusinessRepository> repository_;
  SnapshotPtr stock_;
  std::int64_t serial_ = 0;
};

void BM_ConfirmedSale(benchmark::State& state) {
  std::vector<double> samples;
  try {
    HostedShopTill& till = HostedShopTill::instance();
    for (auto _ : state) {
      const CreateSaleCommand sale = till.nextSale();
      const Clock::time_point start = Clock::now();
      const SnapshotPtr confirmed = awaitOnLoop(till.repository().confirmSale(sale));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(seconds);
      samples.push_back(seconds * 1000);
      if (confirmed->sales().isEmpty()) throw std::runtime_error("The confirmed snapshot holds no sale.");
    }
  } catch (const std::exception& error) {
    static std::string failure;
    failure = error.what();
    state.SkipWithError(failure.c_str());
    return;
  }
  state.counters["p50_ms"] = percentileOf(samples, 0.5);
  state.counters["p95_ms"] = percentileOf(samples, 0.95);
  state.SetLabel("small shop bootstrapped from the service");
}
BENCHMARK(BM_ConfirmedSale)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace confirmed_sale_bench
}  // namespace carvelo::bench
