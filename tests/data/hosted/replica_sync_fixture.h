#pragma once

#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_transport.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sync_cycle_result.h"
#include "data/sync/sync_time.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace carvelo::testing {

// One shop on the service and replicas of its devices, each bootstrapped
// from the service, whose own writes are journalled for sync and synced
// the ordinary way.
class ReplicaSyncTest : public HostedServiceTest {
 protected:
  // The device's clock for its writes: now, since the service dates what it
  // decides by its own clock and a write of another shop day would not agree.
  static inline const DateTime kWriteTime = DateTime::nowUtc();

  struct Replica {
    QString path;
    std::string deviceId;
    std::shared_ptr<ReplicaConnection> connection;
  };

  void SetUp() override;
  void TearDown() override;

  // A replica of a new approved device of the owner, bootstrapped from the service.
  Replica newReplica();
  // The replica's transport, through `client` or the loopback one.
  std::shared_ptr<SyncTransport> transport(const Replica& replica, std::shared_ptr<HttpClient> client = {}) const;
  // One write of the device, journalled for sync.
  void write(const Replica& replica, const LocalCommand& command);
  // Two writes: a new medicine named after `tag` with its first batch of
  // ten, then a sale of two of them.
  void sellANewMedicine(const Replica& replica, const QString& tag);
  // An expense of the day, the write's key `tag`.
  void payRent(const Replica& replica, const QString& tag);
  // One cycle of a new coordinator on the replica's connection.
  SyncCycleResult runCycle(const Replica& replica, SyncClock clock = systemSyncClock(),
                           std::shared_ptr<HttpClient> client = {});
  // Cycles until one neither pushes nor pulls.
  void syncUntilIdle(const Replica& replica, SyncClock clock = systemSyncClock());

  // The replica's records in the service's terms, each "<collection>/<global
  // id> v<accepted version>/<local version> <record>", sorted.
  QStringList ledgerRecords(const Replica& replica);
  // "<seq> <operation id> <status>" of each of the device's journal entries on the service.
  QStringList journalOf(const Replica& replica);
  // "<sequence> <wire id> <state>" of each of the replica's wire parts.
  QStringList wireParts(const Replica& replica) const;
  // The first column of each row of the query on the replica.
  QStringList texts(const Replica& replica, const char* query) const;

  QTemporaryDir dir_;
  std::shared_ptr<HttpClient> client_;
  SignedIn owner_;
  std::string shop_;

 private:
  int replicas_ = 0;
};

}  // namespace carvelo::testing
