#include "core/support/validation_exceptions.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/replica_sync_fixture.h"
#include "data/hosted/sync_transport.h"
#include "data/hosted/sync_trigger.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/staging_gate_world.h"
#include "data/sync/sync_coordinator.h"
#include "support/hosted_write_session_double.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace carvelo::testing {
namespace hosted_repository_service_test {

// Grants every offline action to the owner.
class GrantingWorkspace : public CountingAuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString&, const QString&, const QString&, const QString&) override {
    return readyFuture<CommandAuthorizationPtr>(std::make_shared<GrantDouble>("owner"));
  }
};

class HostedRepositoryServiceTest : public ReplicaSyncTest {
 protected:
  // One device of the shop: a replica bootstrapped from the service and the
  // hosted repository over it, which syncs through the device's coordinator.
  struct Till {
    Replica replica;
    std::shared_ptr<SyncCoordinator> coordinator;
    std::unique_ptr<SqliteBusinessRepository> repository;

    const QString& path() const { return replica.path; }
    std::int64_t journalled() const { return Inspector(path()).count("SELECT count(*) FROM local_operation"); }
  };

  void TearDown() override {
    tills_.clear();
    ReplicaSyncTest::TearDown();
  }

  Till& newTill() {
    auto till = std::make_unique<Till>();
    till->replica = newReplica();
    till->coordinator = awaitOnEventLoop(
        SyncCoordinator::create(till->replica.connection, transport(till->replica), ledgerV2Translator()));
    syncWith(*till, triggerOf(till->coordinator, &SyncCoordinator::runOnce));
    tills_.push_back(std::move(till));
    return *tills_.back();
  }

  // The till's hosted repository, synced by `trigger`.
  void syncWith(Till& till, std::function<QFuture<void>()> trigger) const {
    till.repository = std::make_unique<SqliteBusinessRepository>(
        till.path(), LocalWorkspace{fromStd(shop_), fromStd(owner_.uid)},
        SqliteRepositoryOptions{.authorizedWorkspace = std::make_shared<GrantingWorkspace>(),
                                .hostedSession = hostedWriteSession({.authorizer =
                                                                         [](const QString&) {
                                                                           return readyFuture<CommandAuthorizationPtr>(
                                                                               std::make_shared<GrantDouble>(
                                                                                   "owner", "sale.confirm"));
                                                                         },
                                                                     .trigger = std::move(trigger)}),
                                .replicaRegistry = sqliteReplicaRegistryFactory(),
                                .translator = ledgerV2Translator()});
  }

  // The medicine form's operation: zinc with one batch of `quantity`.
  static MedicineOperation zincForm(std::int64_t quantity) {
    return {zincRegistration(quantity), QStringLiteral("zinc-form")};
  }

  // Zinc, confirmed by the service.
  static SnapshotPtr registerZinc(Till& till, std::int64_t quantity) {
    return awaitOnEventLoop(till.repository->runMedicineOperation(zincForm(quantity)));
  }

  static CreateSaleCommand saleOf(const SnapshotPtr& stock, const QString& key, std::int64_t quantity) {
    return CreateSaleCommand{
        key, "INV-" + key, "Walk-in",   std::nullopt, {{stock->medicines().first().id, quantity, 400}}, quantity * 400,
        0,   std::nullopt, std::nullopt};
  }

  static ConfirmationState unconfirmed(const QFuture<SnapshotPtr>& write) {
    try {
      awaitOnEventLoop(write);
    } catch (const ServerConfirmationException& error) {
      return error.state();
    }
    ADD_FAILURE() << "confirmed";
    return ConfirmationState::confirmed;
  }

  std::vector<std::unique_ptr<Till>> tills_;
};

TEST_F(HostedRepositoryServiceTest, ASaleComesBackConfirmedWithTheInvoiceNumberTheServiceIssued) {
  Till& till = newTill();
  const SnapshotPtr stock = registerZinc(till, 5);
  ASSERT_EQ(stock->batches().size(), 1);
  EXPECT_EQ(stock->batches().first().quantity, 5);

  const SnapshotPtr sold = awaitOnEventLoop(till.repository->confirmSale(saleOf(stock, QStringLiteral("k1"), 2)));
  ASSERT_EQ(sold->sales().size(), 1);
  EXPECT_TRUE(sold->sales().first().invoiceNumber.has_value());
  EXPECT_EQ(sold->batches().first().quantity, 3);
  const QList<HostedConfirmation> listed = awaitOnEventLoop(till.repository->hostedConfirmations());
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed.first().state, ConfirmationState::confirmed);
}

// A write made while the service is down stays journalled and pending; its
// retries replay it, and the first one after the service is back confirms
// it. A medicine form keeps its one operation throughout.
TEST_F(HostedRepositoryServiceTest, WritesMadeWhileTheServiceIsDownAreConfirmedByTheFirstCycleAfterItIsBack) {
  Till& till = newTill();
  const std::uint16_t port = service_->port();
  const auto afterAnOutage = [&](const std::function<QFuture<SnapshotPtr>()>& write) {
    const std::int64_t before = till.journalled();
    service_.reset();
    EXPECT_EQ(unconfirmed(write()), ConfirmationState::pending);
    EXPECT_EQ(unconfirmed(write()), ConfirmationState::pending);
    EXPECT_EQ(till.journalled(), before + 1);
    startService(port);
    const SnapshotPtr confirmed = awaitOnEventLoop(write());
    EXPECT_EQ(till.journalled(), before + 1);
    return confirmed;
  };
  const SnapshotPtr stock = afterAnOutage([&] { return till.repository->runMedicineOperation(zincForm(5)); });
  ASSERT_EQ(stock->medicines().size(), 1);
  const CreateSaleCommand sale = saleOf(stock, QStringLiteral("k1"), 2);
  EXPECT_EQ(afterAnOutage([&] { return till.repository->confirmSale(sale); })->sales().size(), 1);
}

// The offline actions keep the authorized way: an expense is stored at once,
// a logo the service could never take is refused when it is saved.
TEST_F(HostedRepositoryServiceTest, OfflineActionsAreAuthorizedOnTheDevice) {
  Till& till = newTill();
  const SnapshotPtr spent = awaitOnEventLoop(
      till.repository->executeLedger(RecordOperatingExpense{"e1", "Rent", "December", 500, DateTime::nowUtc()}));
  EXPECT_EQ(spent->expenses().size(), 1);
  expectRefusal(
      [&] {
        awaitOnEventLoop(till.repository->executeLedger(
            SavePreferences{"pref", StringMap{{"clinic", "Care"}, {"invoiceLogo", pngLogo()}}}));
      },
      "confirmation", "Nonempty invoiceLogo remains blocked by server policy.");
  EXPECT_EQ(Inspector(till.path()).texts("SELECT type FROM local_operation"), QStringList{"expense.record"});
}

TEST_F(HostedRepositoryServiceTest, ASaleTheServiceRejectsIsExplainedAndCopiedIntoANewDraft) {
  Till& first = newTill();
  const SnapshotPtr stock = registerZinc(first, 3);
  Till& second = newTill();
  // The second till sells the whole batch while the first one still sees it.
  awaitOnEventLoop(second.repository->confirmSale(saleOf(stock, QStringLiteral("k2"), 3)));
  EXPECT_EQ(unconfirmed(first.repository->confirmSale(saleOf(stock, QStringLiteral("k1"), 2))),
            ConfirmationState::rejected);

  const QList<HostedConfirmation> rejected = awaitOnEventLoop(first.repository->hostedConfirmations());
  ASSERT_FALSE(rejected.isEmpty());
  EXPECT_EQ(rejected.first().state, ConfirmationState::rejected);
  // The batch it sold from moved on at the service meanwhile, and the cause it is told is the stock now short.
  EXPECT_EQ(rejected.first().reason, QStringLiteral("insufficientStock"));
  awaitOnEventLoop(first.repository->redraftRejectedSale(rejected.first().id));
  const QList<HostedConfirmation> after = awaitOnEventLoop(first.repository->hostedConfirmations());
  ASSERT_EQ(after.size(), rejected.size() + 1);
  EXPECT_EQ(after.first().state, ConfirmationState::draft);
  EXPECT_EQ(after.first().title, "Sale INV-k1 · Walk-in");
}

// A cycle already past its staging when the write commits cannot confirm
// it: the write's trigger waits for that cycle and runs one of its own.
TEST_F(HostedRepositoryServiceTest, AWriteDuringARunningCycleIsConfirmedByTheNextOne) {
  Till& till = newTill();
  const SnapshotPtr stock = registerZinc(till, 5);
  StagingGateWorld gate;
  const std::shared_ptr<ProductionSyncRuntime> runtime = awaitOnEventLoop(ProductionSyncRuntime::create(
      {std::make_shared<CountingAuthorizedWorkspace>(), fromStd(shop_)}, QUrl(QString::fromLatin1(kOrigin)), client_,
      till.replica.connection, gate.gate(), std::make_shared<FixedTokenProvider>(fromStd(owner_.idToken))));
  syncWith(till, triggerOf(runtime, &ProductionSyncRuntime::runCycleAfterNow));

  // The running cycle has an expense to push and is held just before the push.
  awaitOnEventLoop(
      till.repository->executeLedger(RecordOperatingExpense{"e1", "Rent", "December", 500, DateTime::nowUtc()}));
  int evaluations = 0;
  gate.onRun = [&](StagingSyncCheck check) {
    if (check == StagingSyncCheck::freshIdentity && ++evaluations == 4) {
      gate.answers[check] = CheckAnswer::hold;
    }
  };
  const QFuture<SyncCycleResult> running = runtime->runOnce();
  ASSERT_TRUE(waitUntil([&] { return gate.held.has_value(); }));
  EXPECT_EQ(Inspector(till.path()).texts("SELECT state FROM outbox ORDER BY local_sequence"),
            (QStringList{"accepted", "pending"}));

  const QFuture<SnapshotPtr> sold = till.repository->confirmSale(saleOf(stock, QStringLiteral("k1"), 2));
  ASSERT_TRUE(waitUntil([&] { return till.journalled() == 3; }));
  gate.answers[StagingSyncCheck::freshIdentity] = CheckAnswer::pass;
  gate.held->complete(true);
  EXPECT_EQ(awaitOnEventLoop(running).pushed, 1);
  EXPECT_EQ(awaitOnEventLoop(sold)->sales().size(), 1);
  awaitOnEventLoop(runtime->stop());
}

}  // namespace hosted_repository_service_test
}  // namespace carvelo::testing
