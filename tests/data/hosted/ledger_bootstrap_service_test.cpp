/*
 * Fills an empty replica from the running service, then hands it to the ordinary sync cycle. A
 * till pushes 120 expenses, the bootstrap replays them in pages up to a pinned cursor, and an
 * expense pushed between two pages is left for the coordinator. Bootstrap and coordinator work on
 * the same replica connection and transport, so the second goes on from the state the first
 * stored.
 */
#include "data/sync/ledger_bootstrap.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sync_coordinator.h"
#include "service/support/push_operations.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

namespace carvelo::testing {
namespace ledger_bootstrap_service_test {

class LedgerBootstrapServiceTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    // The base may have skipped the test, and then no client is made.
    if (!IsSkipped()) client_ = makeClient();
  }

  std::shared_ptr<SyncTransport> transport(const std::string& shop, const std::string& device,
                                           const std::string& token) {
    return std::make_shared<SyncTransport>(QUrl(QString::fromLatin1(kOrigin)), client_, fromStd(device), fromStd(shop),
                                           std::make_shared<FixedTokenProvider>(fromStd(token)));
  }

  std::shared_ptr<HttpClient> client_;
};

TEST_F(LedgerBootstrapServiceTest, AnEmptyReplicaReplaysTheJournalUpToItsPinThenSyncsTheOrdinaryWay) {
  const SignedIn owner = newUser();
  const std::string shop = shopWith(owner.uid);
  const std::string till = approvedDevice(owner.uid, shop);
  const std::shared_ptr<SyncTransport> tillSync = transport(shop, till, owner.idToken);
  // Expenses of the till with these sequences, pushed 24 at a time.
  const auto record = [&](std::int64_t first, std::int64_t last) {
    // Records 1 to 120 go out as five batches, 1-24 up to 97-120. For 121 to 121, min() cuts the
    // batch to a single operation.
    for (std::int64_t batch = first; batch <= last; batch += 24) {
      Json operations = Json::array();
      for (std::int64_t seq = batch; seq <= std::min(last, batch + 23); ++seq) {
        operations.push_back(wireOperation(till + "-" + std::to_string(seq), seq, expensePayload(seq, "2026-12-16")));
      }
      // Each push is answered before the next starts, so the batches reach the service in sequence
      // order.
      awaitOnEventLoop(tillSync->push(operations));
    }
  };
  record(1, 120);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("replica.sqlite"));
  WorkspaceWriteTransaction::execute(path, LocalWorkspace{fromStd(shop), fromStd(owner.uid)},
                                     DateTime::utc(2026, 12, 16, 5, 0), std::nullopt);
  // The replica carries its own device id, so the database has to exist before that device can be
  // approved, and approval comes before its first request.
  const std::string device = toStd(LocalDatabase::open(path).metadata(QStringLiteral("deviceId")).value());
  approvedDevice(owner.uid, shop, device);
  auto replica = std::make_shared<ReplicaConnection>(path);
  const std::shared_ptr<SyncTransport> sync = transport(shop, device, owner.idToken);
  auto bootstrap = LedgerBootstrap::create(replica, sync);
  // "<cursor>/<pin>/<done>" of one page.
  const auto page = [&] {
    const BootstrapProgress progress = awaitOnEventLoop(bootstrap->runPage());
    return std::to_string(progress.cursor) + "/" + std::to_string(progress.pinnedCursor) + "/" +
           std::to_string(progress.done);
  };

  // The first page takes 100 of the 120 entries. The flag prints as 0 or 1 because to_string
  // promotes bool to int.
  EXPECT_EQ(page(), "100/120/0");
  // The journal grows meanwhile; the replay still ends at its pin.
  record(121, 121);
  // The second page takes the 20 entries left, 101 to 120, and is done although the journal now
  // holds 121.
  EXPECT_EQ(page(), "120/120/1");

  // "<expenses>|<bootstrap status>" of the replica.
  const auto stored = [&] {
    // Read through the replica's own connection. In SQL, joining with NULL gives NULL, so a
    // missing bootstrap_state row would lose the count as well.
    return awaitOnEventLoop(replica->run<QString>([](LocalDatabase& database) {
      sqlite::Statement row = database.connection().prepare(
          "SELECT (SELECT COUNT(*) FROM expense) || '|' || (SELECT status FROM bootstrap_state)");
      row.step();
      return row.columnText(0);
    }));
  };
  EXPECT_EQ(stored(), "120|ready");

  // The ordinary cycle takes over where the replay stopped.
  const std::shared_ptr<SyncCoordinator> coordinator =
      awaitOnEventLoop(SyncCoordinator::create(replica, sync, ledgerV2Translator()));
  const SyncCycleResult cycle = awaitOnEventLoop(coordinator->runOnce());
  // Only entry 121 is new. A cycle that began again from the start would pull more than one.
  EXPECT_EQ(cycle.pulled, 1);
  EXPECT_EQ(stored(), "121|ready");
}

}  // namespace ledger_bootstrap_service_test
}  // namespace carvelo::testing
