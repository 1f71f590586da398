/*
 * Drives local writes, the ledger bootstrap and the sync coordinator against the hosted service,
 * so that a test can compare what a replica holds with what the service journalled. SetUp() makes
 * the owner and shop that the replicas share, and newReplica() fills in the path, device id and
 * connection the other helpers work on. Local writes open the replica by its path, whereas sync
 * cycles run on its long-lived connection. The reading helpers turn either side into lines of text
 * that can be compared directly.
 */
#include "data/hosted/replica_sync_fixture.h"

#include "core/codec/stored_record_lists.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/local/local_database.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/sync_coordinator.h"
#include "ledger_wire/wire_records.h"
#include "support/replica_ledger_view.h"

#include <algorithm>

namespace carvelo::testing {
namespace {

LocalWorkspace workspaceOf(const std::string& shop, const std::string& uid) {
  return LocalWorkspace{fromStd(shop), fromStd(uid)};
}

}  // namespace

void ReplicaSyncTest::SetUp() {
  HostedServiceTest::SetUp();
  // A skip in the base SetUp() returns only from that function, so it is checked here before the
  // service is used.
  if (IsSkipped()) return;
  ASSERT_TRUE(dir_.isValid());
  client_ = makeClient();
  owner_ = newUser();
  shop_ = shopWith(owner_.uid);
}

void ReplicaSyncTest::TearDown() {
  // The cache is one instance for the whole process; emptying it keeps snapshots of this test's
  // files from reaching the next test.
  WorkspaceSnapshotCache::instance().clear();
  HostedServiceTest::TearDown();
}

ReplicaSyncTest::Replica ReplicaSyncTest::newReplica() {
  Replica replica;
  replica.path = dir_.filePath(QStringLiteral("replica-%1.sqlite").arg(++replicas_));
  // The file does not exist yet. A transaction without a command creates it, along with the
  // deviceId that the next line reads from its metadata.
  WorkspaceWriteTransaction::execute(replica.path, workspaceOf(shop_, owner_.uid), kWriteTime, std::nullopt);
  replica.deviceId = toStd(texts(replica, "SELECT value FROM metadata WHERE key='deviceId'").value(0));
  approvedDevice(owner_.uid, shop_, replica.deviceId);
  replica.connection = std::make_shared<ReplicaConnection>(replica.path);
  const std::shared_ptr<LedgerBootstrap> bootstrap = LedgerBootstrap::create(replica.connection, transport(replica));
  // Pages run one after another until one reports done; a page that fails throws out of
  // newReplica() and is not tried again.
  while (!awaitOnEventLoop(bootstrap->runPage()).done) {
  }
  return replica;
}

std::shared_ptr<SyncTransport> ReplicaSyncTest::transport(const Replica& replica,
                                                          std::shared_ptr<HttpClient> client) const {
  // Without a client of its own the transport uses client_. Replicas all carry the owner's token
  // and differ by their device id.
  return std::make_shared<SyncTransport>(QUrl(QString::fromLatin1(kOrigin)), client ? client : client_,
                                         fromStd(replica.deviceId), fromStd(shop_),
                                         std::make_shared<FixedTokenProvider>(fromStd(owner_.idToken)));
}

void ReplicaSyncTest::write(const Replica& replica, const LocalCommand& command) {
  WorkspaceWriteOptions options;
  // These options are what gets the command journalled for sync. The other transactions in this
  // fixture pass none, as they carry no command.
  options.authorization = std::make_shared<GrantDouble>("owner");
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  options.translator = ledgerV2Translator();
  WorkspaceWriteTransaction::execute(replica.path, workspaceOf(shop_, owner_.uid), kWriteTime, command, std::nullopt,
                                     options);
}

void ReplicaSyncTest::sellANewMedicine(const Replica& replica, const QString& tag) {
  MedicineDraft medicine{.name = QStringLiteral("Cetamol ") + tag,
                         .generic = QStringLiteral("Paracetamol"),
                         .manufacturer = QStringLiteral("Himal Pharma"),
                         .category = QStringLiteral("Tablet"),
                         .mrpMinor = 150,
                         .currentSellingPriceMinor = 120,
                         .lowStockThreshold = 2};
  BatchDraft batch{.batchNumber = QStringLiteral("B-") + tag,
                   .manufacturedAt = DateTime::utc(2026, 6, 1),
                   .expiresAt = DateTime::utc(2028, 6, 1),
                   .initialQuantity = 10,
                   .purchaseRateMinor = 80};
  write(replica, RegisterMedicineCommand{std::move(medicine), std::move(batch)});
  // write() returns nothing, so the new medicine is found as the row with the highest rowid.
  const QString medicineId = texts(replica, "SELECT id FROM medicine ORDER BY rowid DESC").value(0);
  // Two units at 120 come to 240, which is paid in full, and the batch of ten is left with eight.
  write(replica, CreateSaleCommand{.idempotencyKey = QStringLiteral("sale-") + tag,
                                   .invoice = QStringLiteral("INV-") + tag,
                                   .customer = QStringLiteral("Walk-in"),
                                   .items = {{medicineId, 2, 120}},
                                   .paidMinor = 240});
}

void ReplicaSyncTest::payRent(const Replica& replica, const QString& tag) {
  // The day is taken from kWriteTime, the same moment write() hands to the transaction, so the
  // expense and its write cannot fall on different days.
  write(replica, LedgerCommand(RecordOperatingExpense{tag, QStringLiteral("Rent"), QStringLiteral("December"), 500,
                                                      WorkspaceWriteTransaction::shopDay(kWriteTime)}));
}

SyncCycleResult ReplicaSyncTest::runCycle(const Replica& replica, SyncClock clock, std::shared_ptr<HttpClient> client) {
  // Nothing a coordinator holds in memory carries over to the next cycle, so a cycle has to find
  // its place from what the replica has stored.
  const std::shared_ptr<SyncCoordinator> coordinator = awaitOnEventLoop(
      SyncCoordinator::create(replica.connection, transport(replica, std::move(client)), ledgerV2Translator(), clock));
  return awaitOnEventLoop(coordinator->runOnce());
}

void ReplicaSyncTest::syncUntilIdle(const Replica& replica, SyncClock clock) {
  // Each cycle moves the replica on, so a handful always suffices.
  for (int cycle = 0; cycle < 5; ++cycle) {
    const SyncCycleResult result = runCycle(replica, clock);
    // The counts of a busy cycle are not taken as a sign of idleness. This assertion returns from
    // the helper only, and the calling test goes on.
    ASSERT_FALSE(result.busy);
    // Only an idle cycle ends the loop, so at most four of the five may move data and the fifth
    // must find nothing left.
    if (result.pushed == 0 && result.pulled == 0 && !result.hasMore) return;
  }
  ADD_FAILURE() << "The replica never became idle.";
}

QStringList ReplicaSyncTest::ledgerRecords(const Replica& replica) {
  const SnapshotPtr snapshot =
      WorkspaceWriteTransaction::execute(replica.path, workspaceOf(shop_, owner_.uid), kWriteTime, std::nullopt);
  LocalDatabase database = LocalDatabase::open(replica.path);
  SqliteReplicaRegistry registry(database);
  QStringList lines;
  // Compared with an empty snapshot, every record of the replica counts as changed, so the list
  // covers the whole ledger and not just recent writes.
  const Json records = changedRecordEffects(DashboardSnapshot(SnapshotData{}), *snapshot);
  for (const wire::LedgerEffect& effect : wire::wireEffectsOf(records, ReplicaLedgerView(database))) {
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    // A record the registry does not know shows up as v-1/-1 and is not dropped.
    lines.append(QStringLiteral("%1/%2 v%3/%4 %5")
                     .arg(effect.collection, effect.recordId)
                     .arg(row ? row->acceptedVersion : -1)
                     .arg(row ? row->localVersion : -1)
                     .arg(fromStd(effect.record.dump())));
  }
  // Sorting lets the lists of two replicas be compared whatever order their records were made in.
  std::sort(lines.begin(), lines.end());
  return lines;
}

QStringList ReplicaSyncTest::journalOf(const Replica& replica) {
  // This reads the service's database. The device id keeps out entries pushed by other replicas of
  // the same shop.
  const pg::Result rows = connection().exec(
      "SELECT seq, operation_id, status FROM journal WHERE shop_id = $1 AND device_id = $2 ORDER BY seq",
      {shop_, replica.deviceId});
  QStringList entries;
  for (int row = 0; row < rows.rows(); ++row) {
    entries.append(fromStd(rows.text(row, 0) + " " + rows.text(row, 1) + " " + rows.text(row, 2)));
  }
  return entries;
}

QStringList ReplicaSyncTest::wireParts(const Replica& replica) const {
  return texts(replica, "SELECT sequence || ' ' || wire_id || ' ' || state FROM wire_outbox ORDER BY sequence");
}

QStringList ReplicaSyncTest::texts(const Replica& replica, const char* query) const {
  // Reading by path and not through replica.connection lets newReplica() call this before that
  // connection exists.
  return Inspector(replica.path).texts(query);
}

}  // namespace carvelo::testing
