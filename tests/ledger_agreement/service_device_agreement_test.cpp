// The generated three-year shop held both by a synced replica and by the service: every everyday command the
// device writes is pushed as the device's sync would push it, and the service, deciding it on its working set,
// writes the records the device's engine wrote on its full replica; its accepted entry settles the device's own
// operation without review. Random commands get the same answer on their working sets as on the whole shop.

#include "core/records/command_roles.h"
#include "core/support/errors.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/stored_record_lists.h"
#include "data/sync/ledger_v2_own_acceptance.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/replica_ledger_view.h"
#include "data/sync/replica_units.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_comparison.h"
#include "ledger_wire/wire_records.h"
#include "service/ledger/engine_ledger_authority.h"
#include "service/ledger/push_commit.h"
#include "service/ledger/random_ledger_commands.h"
#include "service/store/device_store.h"
#include "service/store/journal_store.h"
#include "service/store/ledger_store.h"
#include "service/store/pg_transaction.h"
#include "service/store/shop_store.h"
#include "service/support/test_database.h"
#include "support/everyday_work.h"
#include "support/registered_replica.h"
#include "support/stored_workspace.h"
#include "sync/support/ledger_entries.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QUuid>

#include <map>
#include <random>
#include <string>

namespace carvelo::testing {
namespace {

// Small enough for every test run; the command mix does not depend on the size.
constexpr bench::SnapshotScale kScale = bench::SnapshotScale::tiny;
// Each round takes every command type at least once.
constexpr int kRounds = 3;

const QString kDay = bench::largeSnapshotReferenceDate().toIsoString().left(10);

// The issued invoice number is the one member only the service gives a sale.
constexpr const char* kIssuedInvoiceMembers[] = {"invoiceNumber", "invoiceSerial", "fiscalYear"};

class ServiceDeviceAgreementTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    shop_ = uniqueId("agreement");
    uid_ = uniqueId("owner");
    device_ = uniqueId("device");
    service::ShopStore shops(connection());
    service::DeviceStore devices(connection());
    ASSERT_EQ(shops.createShop(shop_, "Agreement Pharmacy"), service::StoreOutcome::done);
    ASSERT_EQ(shops.approveShop(shop_), service::StoreOutcome::done);
    ASSERT_EQ(shops.addMember(shop_, uid_, "owner"), service::StoreOutcome::done);
    ASSERT_EQ(devices.registerDevice(shop_, device_, uid_, "CARVELO Windows").outcome, service::StoreOutcome::done);
    ASSERT_EQ(devices.approveDevice(shop_, device_), service::StoreOutcome::done);
  }

  // The replica's records registered as a synced replica holds them, and the same records stored by the service
  // under their global ids, each at version 1.
  void storeOnBothSides(LocalDatabase& replica, const DashboardSnapshot& shop) {
    bench::registerEveryRecord(replica, shop);
    const Json records = changedRecordEffects(DashboardSnapshot(SnapshotData{}), shop);
    std::vector<wire::LedgerEffect> effects = wire::wireEffectsOf(records, ReplicaLedgerView(replica));
    for (wire::LedgerEffect& effect : effects) effect.version = 1;
    pg::runTransaction(connection(), [&](pg::Connection& c) {
      service::LedgerStore store(c);
      store.write(shop_, effects);
      // The service drew the index of each expense it holds.
      for (qsizetype index = 0; index < shop.expenses().size(); ++index) store.drawPosition(shop_, "expenses");
    });
  }

  // Pushes the wire operation as the device's next and answers its journal entry as a pull page carries it.
  Json push(const Json& operation) {
    const service::PushCommitter committer(authority_, [] { return bench::benchNow().fieldMicros() / 1'000'000; });
    service::PushRequest request{device_, {{operation.at("operationId"), operation.at("seq"), operation}}};
    committer.commit(connection(), shop_, uid_, request);
    const std::optional<service::JournalEntry> entry =
        service::JournalStore(connection()).entryOf(shop_, operation.at("operationId"));
    return entry ? parseJson(service::journalEntryText(*entry)) : Json();
  }

  service::EngineLedgerAuthority authority_;
  std::string shop_;
  std::string uid_;
  std::string device_;
};

// The service's records, normalised as the device normalises what it pulls, are the records the device's engine
// wrote: each of the device's comes back equal (the sale's issued number aside), and whatever else the service
// writes the replica holds already (such as the settings kept, which the one preferences record carries), but
// the party link of a walk-in customer.
void expectTheDevicesRecords(LocalDatabase& database, const Json& recordEffects, const Json& entry) {
  SqliteReplicaRegistry registry(database);
  const ReplicaIdentityLookup lookup(registry);
  QHash<QString, wire::WriteUnit> given;
  for (const wire::LedgerEffect& effect : wire::validatedEntryEffects(entry)) {
    for (wire::WriteUnit unit : wire::normalizeEffect(lookup, effect)) given.insert(unit.unitKey(), std::move(unit));
  }
  for (const Json& effect : recordEffects) {
    const QString collection = fromStd(effect.at("collection"));
    if (collection == wire::kCommands) continue;
    const QString key = collection + u':' + fromStd(effect.at("recordId"));
    const auto found = given.constFind(key);
    if (found == given.constEnd()) {
      ADD_FAILURE() << "not written by the service: " << key.toStdString();
      continue;
    }
    Json written = effect.contains("record") ? wire::canonicalLocal(effect.at("record")) : effect.at("value");
    if (collection == wire::kSales) {
      for (const char* member : kIssuedInvoiceMembers) {
        if (found->value.contains(member) && !written.contains(member)) written[member] = found->value.at(member);
      }
    }
    EXPECT_TRUE(wire::equalCore(*found, written))
        << key.toStdString() << "\nservice: " << found->value.dump() << "\ndevice:  " << written.dump();
    given.remove(key);
  }
  for (const wire::WriteUnit& extra : given) {
    if (extra.collection == wire::kSaleCustomers) continue;
    const std::optional<Json> held = storedUnit(database, extra);
    EXPECT_TRUE(held && wire::equalCore(extra, *held))
        << "written by the service only: " << extra.unitKey().toStdString() << " " << extra.value.dump();
  }
}

TEST_F(ServiceDeviceAgreementTest, EveryCommandTypeWritesOnTheServiceWhatTheDeviceWroteAndItsEchoSettles) {
  WorkspaceWriteOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  std::map<std::string, int> written;
  std::map<std::string, int> settled;
  std::int64_t seq = 0;
  bench::writeEverydayCommands(
      kScale, kRounds, options,
      [this](LocalDatabase& replica, const DashboardSnapshot& shop) { storeOnBothSides(replica, shop); },
      [&](const QString& path, int step) {
        WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
          LocalDatabase& database = session.database();
          sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
          const bench::JournalledOperation journalled = bench::lastJournalledOperation(database);
          const std::string type = journalled.payload.at("type");
          SCOPED_TRACE(::testing::Message() << "command " << seq + 1 << ", step " << step << " (" << type << ")");
          ++written[type];
          const Json intents = ledgerV2Translator()->translate(journalled.payload);
          ASSERT_EQ(intents.size(), 1u);
          Json operation = intents.at(0);
          operation["operationId"] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
          operation["seq"] = ++seq;
          bench::stageWireOperation(database, journalled.id, operation);

          const Json entry = push(operation);
          ASSERT_EQ(entry.value("status", Json()), "accepted") << entry.dump();
          expectTheDevicesRecords(database, journalled.payload.at("recordEffects"), entry);
          try {
            LedgerV2OwnAcceptance().applyOwnAcceptance(database, entry);
            ++settled[type];
          } catch (const CarveloError& error) {
            ADD_FAILURE() << error.message().toStdString();
          }
          transaction.commit();
        });
      });
  for (const std::string_view type : ledgerCommandTypes()) {
    const std::string name(type);
    EXPECT_GT(written[name], 0) << name;
    EXPECT_EQ(settled[name], written[name]) << name;
  }
  // The actions a device may take offline settle like every other.
  for (const char* offline : {"expense.record", "preferences.save", "reminder.status"}) {
    EXPECT_GT(settled[offline], 0) << offline;
  }
}

TEST_F(ServiceDeviceAgreementTest, RandomCommandsGetTheSameAnswerOnTheirWorkingSetsAsOnTheWholeShop) {
  bench::writeEverydayCommands(
      kScale, 0, {}, [this](LocalDatabase& replica, const DashboardSnapshot& shop) { storeOnBothSides(replica, shop); },
      {});
  std::mt19937 random(20261110);
  RandomLedgerCommands commands(random, shopChoices(connection(), shop_));
  const std::map<std::string, int> accepted = expectSameAnswersOnWorkingSets(connection(), shop_, kDay, commands, 1000);
  // Each type is accepted now and then.
  for (const std::string_view type : ledgerCommandTypes()) {
    const std::string name(type);
    EXPECT_GT(accepted.count(name) ? accepted.at(name) : 0, 0) << name;
  }
}

}  // namespace
}  // namespace carvelo::testing
