#include "data/sync/ledger_bootstrap.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/replica_connection.h"
#include "service/support/push_operations.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace carvelo::testing {
namespace {

class LedgerBootstrapServiceTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    if (!IsSkipped()) client_ = makeClient();
  }

  std::shared_ptr<SyncTransport> transport(const std::string& shop, const std::string& device,
                                           const std::string& token) {
    return std::make_shared<SyncTransport>(QUrl(QString::fromLatin1(kOrigin)), client_, fromStd(device), fromStd(shop),
                                           std::make_shared<FixedTokenProvider>(fromStd(token)));
  }

  std::shared_ptr<HttpClient> client_;
};

TEST_F(LedgerBootstrapServiceTest, AnEmptyReplicaFillsFromTheShopsJournalAndIsReady) {
  const SignedIn owner = newUser();
  const std::string shop = shopWith(owner.uid);
  const std::string till = approvedDevice(owner.uid, shop);
  Json operations = Json::array();
  for (std::int64_t seq = 1; seq <= 3; ++seq) {
    operations.push_back(wireOperation(till + "-" + std::to_string(seq), seq, expensePayload(seq, "2026-12-16")));
  }
  awaitOnEventLoop(transport(shop, till, owner.idToken)->push(operations));

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("replica.sqlite"));
  WorkspaceWriteTransaction::execute(path, LocalWorkspace{fromStd(shop), fromStd(owner.uid)},
                                     DateTime::utc(2026, 12, 16, 5, 0), std::nullopt);
  const std::string device = toStd(LocalDatabase::open(path).metadata(QStringLiteral("deviceId")).value());
  approvedDevice(owner.uid, shop, device);

  auto replica = std::make_shared<ReplicaConnection>(path);
  auto bootstrap = LedgerBootstrap::create(replica, transport(shop, device, owner.idToken));
  BootstrapProgress progress;
  for (int page = 0; page < 3 && !progress.done; ++page) progress = awaitOnEventLoop(bootstrap->runPage());
  EXPECT_TRUE(progress.done);
  EXPECT_EQ(progress.cursor, 3);
  EXPECT_EQ(progress.pinnedCursor, 3);

  // "<expenses>|<bootstrap status>" of the replica.
  const QString stored = awaitOnEventLoop(replica->run<QString>([](LocalDatabase& database) {
    sqlite::Statement row = database.connection().prepare(
        "SELECT (SELECT COUNT(*) FROM expense) || '|' || (SELECT status FROM bootstrap_state)");
    row.step();
    return row.columnText(0);
  }));
  EXPECT_EQ(stored, "3|ready");
}

}  // namespace
}  // namespace carvelo::testing
