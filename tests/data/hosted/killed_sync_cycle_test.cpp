// A sync cycle killed with SIGKILL at any step loses and doubles nothing: a
// later cycle, once the dead cycle's lease lapsed, settles every operation
// the service journalled once and leaves the replica as the service holds
// the shop.

#include "data/hosted/replica_sync_fixture.h"
#include "data/sync/sync_lease.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace killed_sync_cycle_test {

SyncClock stoppedAt(const DateTime& time) {
  return [time] { return time; };
}

class KilledSyncCycleTest : public ReplicaSyncTest {
 protected:
  // Runs one cycle of the replica in the driver, which kills itself at
  // `step`; answers its wait status.
  int cycleKilledAt(const Replica& replica, const char* step) {
    const QString authority = dir_.filePath(QStringLiteral("ca.pem"));
    QFile pem(authority);
    EXPECT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(QByteArray::fromStdString(authority_.certificatePem()));
    pem.close();
    std::vector<std::string> arguments = {KILLED_SYNC_CYCLE_PATH,
                                          toStd(replica.path),
                                          std::to_string(service_->port()),
                                          toStd(authority),
                                          kOrigin,
                                          shop_,
                                          replica.deviceId,
                                          owner_.idToken,
                                          step};
    const int status = carvelo::testing::runProgram(std::move(arguments));
    EXPECT_NE(status, -1) << "the driver did not start";
    return status;
  }
};

TEST_F(KilledSyncCycleTest, ACycleKilledAtAnyStepIsFinishedByTheNextOnceItsLeaseLapsed) {
  const struct {
    const char* step;
    // "<entries the service journalled for the till> <parts the till settled>" at the kill.
    const char* killedWith;
  } cases[] = {
      {"staged", "0 0"},
      {"push-answered", "3 0"},
      {"echo-page", "3 3"},
      {"acknowledged", "3 3"},
  };
  for (const auto& [step, killedWith] : cases) {
    SCOPED_TRACE(step);
    shop_ = shopWith(owner_.uid);
    // Another device's work waits on the service; the till's own is journalled.
    const Replica other = newReplica();
    payRent(other, QStringLiteral("other-rent"));
    syncUntilIdle(other);
    const Replica till = newReplica();
    sellANewMedicine(till, QString::fromLatin1(step));
    payRent(till, QStringLiteral("till-rent"));

    const int status = cycleKilledAt(till, step);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    const QString settled = texts(till, "SELECT COUNT(*) FROM wire_outbox WHERE state<>'pending'").value(0);
    EXPECT_EQ(QString::number(journalOf(till).size()) + u' ' + settled, QString::fromLatin1(killedWith));

    // The dead cycle's lease holds until 180 s after its last renewal, then lapses.
    const DateTime killed = DateTime::nowUtc();
    const QStringList lease = texts(till, "SELECT expires_at FROM sync_lease");
    ASSERT_EQ(lease.size(), 1);
    const std::optional<DateTime> expiry = DateTime::parseIso(lease.front());
    ASSERT_TRUE(expiry);
    const DateTime lastHeld = DateTime::fromFieldMicros(expiry->fieldMicros() - 1000, DateTimeKind::utc);
    EXPECT_TRUE(runCycle(till, stoppedAt(lastHeld)).busy);
    EXPECT_EQ(texts(till, "SELECT expires_at FROM sync_lease"), lease);
    syncUntilIdle(till, stoppedAt(secondsAfter(killed, SyncLease::kSeconds)));

    // Each operation journalled once, each settled once, the records as the service holds them.
    EXPECT_EQ(texts(till, "SELECT state FROM outbox"), QStringList({"accepted", "accepted", "accepted"}));
    EXPECT_EQ(journalOf(till), wireParts(till));
    EXPECT_EQ(wireParts(till).filter(QStringLiteral(" accepted")).size(), 3);
    const QStringList records = ledgerRecords(till);
    EXPECT_GE(records.size(), 5);
    EXPECT_EQ(records, ledgerRecords(newReplica()));
    EXPECT_EQ(texts(till, "SELECT COUNT(*) FROM sync_lease"), QStringList{"0"});
  }
}

}  // namespace killed_sync_cycle_test
}  // namespace carvelo::testing
