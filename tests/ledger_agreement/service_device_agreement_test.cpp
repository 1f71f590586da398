// The generated three-year shop held both by a synced replica and by the service: every everyday command the
// device writes is pushed as the device's sync would push it, and the service, deciding it on its working set,
// writes the records the device's engine wrote on its full replica; the page the device then pulls applies, its
// own entry settling without review, also when another device's work reached the service first. Random commands
// get the same answer on their working sets as on the whole shop, and whatever the service journals of mutated
// operations, a replica applies.

#include "core/codec/stored_record_lists.h"
#include "core/records/command_roles.h"
#include "core/support/errors.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/ledger_v2_own_acceptance.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_identity_lookup.h"
#include "data/sync/replica_units.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_agreement/operation_mutations.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_comparison.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/wire_records.h"
#include "service/grants/offline_grant.h"
#include "service/ledger/engine_ledger_authority.h"
#include "service/ledger/push_commit.h"
#include "service/ledger/random_ledger_commands.h"
#include "service/routes/journal_page.h"
#include "service/store/device_store.h"
#include "service/store/journal_store.h"
#include "service/store/ledger_store.h"
#include "service/store/pg_transaction.h"
#include "service/store/shop_store.h"
#include "service/support/push_operations.h"
#include "service/support/test_database.h"
#include "support/everyday_work.h"
#include "support/registered_replica.h"
#include "support/replica_ledger_view.h"
#include "support/stored_workspace.h"
#include "sync/support/ledger_entries.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <limits>
#include <map>
#include <random>
#include <string>

namespace carvelo::testing {
namespace service_device_agreement_test {

// Small enough for every test run; the command mix does not depend on the size.
constexpr bench::SnapshotScale kScale = bench::SnapshotScale::tiny;
// Each round takes every command type at least once.
constexpr int kRounds = 3;
// Pushed after the sound operations, most of them mutated.
constexpr int kMutatedOperations = 3000;

const QString kDay = bench::largeSnapshotReferenceDate().toIsoString().left(10);

// The issued invoice number is the one member only the service gives a sale.
constexpr const char* kIssuedInvoiceMembers[] = {"invoiceNumber", "invoiceSerial", "fiscalYear"};

bool isOfflineAction(const std::string& type) {
  return type == "expense.record" || type == "preferences.save" || type == "reminder.status";
}

std::string newUuid() { return toStd(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

std::string key(const char* collection, const std::string& id) {
  return toStd(wire::referenceKey(QString::fromLatin1(collection), fromStd(id)));
}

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

// Whether an expense of the entry has another place in the replica's list than its index on the service.
bool expenseIndexedElsewhere(LocalDatabase& database, const Json& entry) {
  SqliteReplicaRegistry registry(database);
  for (const wire::LedgerEffect& effect : wire::validatedEntryEffects(entry)) {
    if (effect.collection != wire::kExpenses) continue;
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    if (row && row->ordinal != effect.record.at("index").get<std::int64_t>()) return true;
  }
  return false;
}

// What the device does with a page of the journal: its own accepted operations settle, other devices' apply.
class ReplicaPageApplier : public IncomingApplier {
 public:
  ReplicaPageApplier(WorkspaceSnapshotCache::Session& session, std::string ownDevice)
      : incoming_(&session), ownDevice_(std::move(ownDevice)) {}

  void beginPage(LocalDatabase& database) override { incoming_.beginPage(database); }
  void apply(LocalDatabase& database, const Json& entry) override {
    if (entry.at("deviceId") == ownDevice_) {
      LedgerV2OwnAcceptance(&incoming_.pageWrites()).applyOwnAcceptance(database, entry);
    } else {
      incoming_.apply(database, entry);
    }
  }
  void finishPage(LocalDatabase& database) override { incoming_.finishPage(database); }
  void pageCommitted(LocalDatabase& database) override { incoming_.pageCommitted(database); }

 private:
  LedgerV2Incoming incoming_;
  std::string ownDevice_;
};

class ServiceDeviceAgreementTest : public DatabaseTest {
 protected:
  struct Device {
    std::string uid;
    std::string id;
    std::int64_t seq = 0;
  };

  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    shop_ = uniqueId("agreement");
    service::ShopStore shops(connection());
    ASSERT_EQ(shops.createShop(shop_, "Agreement Pharmacy"), service::StoreOutcome::done);
    ASSERT_EQ(shops.approveShop(shop_), service::StoreOutcome::done);
    device_ = addDevice("owner");
    otherDevice_ = addDevice("manager");
  }

  // An approved device of a new member with the role.
  Device addDevice(const char* role) {
    Device device{uniqueId(role), uniqueId("device")};
    service::DeviceStore devices(connection());
    EXPECT_EQ(service::ShopStore(connection()).addMember(shop_, device.uid, role), service::StoreOutcome::done);
    EXPECT_EQ(devices.registerDevice(shop_, device.id, device.uid, "CARVELO Windows").outcome,
              service::StoreOutcome::done);
    EXPECT_EQ(devices.approveDevice(shop_, device.id), service::StoreOutcome::done);
    return device;
  }

  // The device's last command as it journalled it, and its translation into wire operations.
  static std::pair<bench::JournalledOperation, Json> lastCommand(LocalDatabase& database) {
    sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
    bench::JournalledOperation journalled = bench::lastJournalledOperation(database);
    Json intents = ledgerV2Translator()->translate(journalled.payload);
    transaction.commit();
    return {std::move(journalled), std::move(intents)};
  }

  // The operation staged in the outbox, as the sync cycle stages it, and pushed.
  void stageAndPush(LocalDatabase& database, const bench::JournalledOperation& journalled, const Json& operation) {
    {
      sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
      bench::stageWireOperation(database, journalled.id, operation);
      transaction.commit();
    }
    push(device_, operation);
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

  // The wire operation ({type, payload}) as the device's next.
  static Json numbered(Device& device, Json operation) {
    operation["operationId"] = newUuid();
    operation["seq"] = ++device.seq;
    return operation;
  }

  void push(const Device& device, const Json& operation) {
    const service::PushCommitter committer(
        authority_, [] { return bench::benchNow().fieldMicros() / 1'000'000; },
        service::OfflineGrantPolicy{}.offlineActions);
    committer.commit(connection(), shop_, device.uid,
                     {device.id, {{operation.at("operationId"), operation.at("seq"), operation}}});
  }

  // The journal after the cursor, as one pull page.
  Json pull(std::int64_t after) {
    const std::vector<service::JournalEntry> entries =
        service::JournalStore(connection())
            .entries(shop_, after, std::numeric_limits<std::int64_t>::max(), 100, service::kJournalPageBodyLimit);
    return parseJson(service::journalPageText(entries, entries.empty() ? after : entries.back().cursor, false, {}));
  }

  // Another device records an expense and marks the reminder of a sale other than `ownSaleId` (now this way, now
  // that), from the versions the service holds.
  void otherDeviceWorks(const std::string& ownSaleId) {
    const std::string expense = newUuid();
    push(otherDevice_,
         numbered(otherDevice_, ledgerOperation("expense.record",
                                                {{"key", newUuid()},
                                                 {"category", "Cleaning"},
                                                 {"description", "Floor " + std::to_string(otherDevice_.seq)},
                                                 {"amountMinor", 2500},
                                                 {"date", toStd(kDay)}},
                                                {{"expense", expense}}, {{key("expenses", expense), 0}})));
    if (sales_.empty()) sales_ = shopChoices(connection(), shop_).sales;
    const std::string sale = sales_.front() == ownSaleId ? sales_.back() : sales_.front();
    const std::map<std::string, std::int64_t> held =
        service::LedgerStore(connection()).versions(shop_, {key("sales", sale), key("reminders", sale)});
    Json expected = Json::object();
    for (const char* collection : {"sales", "reminders"}) {
      const auto found = held.find(key(collection, sale));
      expected[key(collection, sale)] = found == held.end() ? 0 : found->second;
    }
    const char* status = otherDevice_.seq / 2 % 2 == 0 ? "Dismissed" : "Contacted";
    push(otherDevice_,
         numbered(otherDevice_,
                  ledgerOperation("reminder.status", {{"key", newUuid()}, {"saleId", sale}, {"status", status}},
                                  Json::object(), std::move(expected))));
  }

  // New ids for the records the payload's slots create, and the versions the service now holds of what it
  // expects, so that a payload can be pushed again.
  void renew(Json& payload) {
    std::map<std::string, std::string> renamed;
    for (auto& [slot, id] : payload.at("identities").items()) {
      const std::string fresh = newUuid();
      renamed[id.get<std::string>()] = fresh;
      id = fresh;
    }
    Json expected = Json::object();
    std::vector<std::string> keys;
    for (const auto& [key, version] : payload.at("expectedVersions").items()) {
      std::string renewed = key;
      for (const auto& [was, fresh] : renamed) {
        if (const std::size_t at = renewed.find(was); at != std::string::npos) renewed.replace(at, was.size(), fresh);
      }
      keys.push_back(renewed);
    }
    const std::map<std::string, std::int64_t> held = service::LedgerStore(connection()).versions(shop_, keys);
    for (const std::string& key : keys) {
      const auto found = held.find(key);
      expected[key] = found == held.end() ? 0 : found->second;
    }
    payload["expectedVersions"] = std::move(expected);
    // A command's own key and invoice text would make it a repeat of the first.
    Json& command = payload.at("command");
    for (const char* member : {"key", "idempotencyKey"}) {
      if (command.contains(member)) command[member] = newUuid();
    }
    if (command.contains("invoice")) command["invoice"] = "R-" + newUuid().substr(0, 8);
  }

  static Json ledgerOperation(const char* type, Json command, Json identities, Json expected) {
    return {{"type", "ledger.commit.v2"},
            {"payload", ledgerPayload(type, std::move(command), std::move(identities), std::move(expected), toStd(kDay),
                                      toStd(bench::benchNow().toIsoString()))}};
  }

  service::EngineLedgerAuthority authority_;
  std::string shop_;
  Device device_;
  Device otherDevice_;
  std::vector<std::string> sales_;
};

TEST_F(ServiceDeviceAgreementTest, EveryCommandTypeWritesOnTheServiceWhatTheDeviceWroteAndItsEchoSettles) {
  WorkspaceWriteOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  std::map<std::string, int> written;
  std::map<std::string, int> settled;
  int othersApplied = 0;
  int expensesIndexedElsewhere = 0;
  bench::writeEverydayCommands(
      kScale, kRounds, options,
      [this](LocalDatabase& replica, const DashboardSnapshot& shop) { storeOnBothSides(replica, shop); },
      [&](const QString& path, int step) {
        WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
          LocalDatabase& database = session.database();
          const auto [journalled, intents] = lastCommand(database);
          const std::string type = journalled.payload.at("type");
          SCOPED_TRACE(::testing::Message()
                       << "command " << device_.seq + 1 << ", step " << step << " (" << type << ")");
          ++written[type];
          ASSERT_EQ(intents.size(), 1u);
          // An action taken offline reaches the service after what another device did meanwhile.
          if (isOfflineAction(type)) {
            otherDeviceWorks(intents.at(0).at("payload").at("command").value("saleId", std::string()));
          }
          stageAndPush(database, journalled, numbered(device_, intents.at(0)));

          ReplicaPageApplier applier(session, device_.id);
          DurableInbox inbox(database, applier, [&](LocalDatabase& replica, const Json& entry) {
            if (entry.at("deviceId") != device_.id) {
              if (entry.at("status") == "accepted") ++othersApplied;
              return;
            }
            ASSERT_EQ(entry.at("status"), "accepted") << entry.dump();
            expectTheDevicesRecords(replica, journalled.payload.at("recordEffects"), entry);
            if (expenseIndexedElsewhere(replica, entry)) ++expensesIndexedElsewhere;
          });
          try {
            inbox.applyPage(pull(inbox.cursor()), bench::benchNow());
            ++settled[type];
          } catch (const CarveloError& error) {
            ADD_FAILURE() << error.message().toStdString();
          }
        });
      });
  for (const std::string_view type : ledgerCommandTypes()) {
    const std::string name(type);
    EXPECT_GT(written[name], 0) << name;
    EXPECT_EQ(settled[name], written[name]) << name;
  }
  EXPECT_EQ(othersApplied, 2 * kRounds * 3);
  // The other device's expenses took the indexes this device's offline expenses hold in its own list.
  EXPECT_EQ(expensesIndexedElsewhere, kRounds);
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

TEST_F(ServiceDeviceAgreementTest, MutatedOperationsNeverJournalAnEntryAReplicaCannotApply) {
  // Sound operations of every command type, as the device's sync makes them, over a replica that settled them.
  std::vector<Json> sound;
  QTemporaryDir folder;
  const QString replicaCopy = folder.filePath(QStringLiteral("replica.sqlite"));
  WorkspaceWriteOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  bench::writeEverydayCommands(
      kScale, 1, options,
      [this](LocalDatabase& replica, const DashboardSnapshot& shop) { storeOnBothSides(replica, shop); },
      [&](const QString& path, int) {
        WorkspaceSnapshotCache::instance().run(path, [&](WorkspaceSnapshotCache::Session& session) {
          LocalDatabase& database = session.database();
          const auto [journalled, intents] = lastCommand(database);
          sound.push_back(intents.at(0));
          stageAndPush(database, journalled, numbered(device_, intents.at(0)));
          ReplicaPageApplier applier(session, device_.id);
          DurableInbox inbox(database, applier);
          inbox.applyPage(pull(inbox.cursor()), bench::benchNow());
          database.connection().copyTo(replicaCopy);
        });
      });
  ASSERT_FALSE(sound.empty());

  // Another device pushes them again, renewed, most of them mutated; whatever the service journals, the
  // replica applies.
  std::mt19937 random(20261217);
  OperationMutator mutator(random);
  std::map<std::string, int> accepted;
  int conflicts = 0;
  WorkspaceSnapshotCache::instance().run(replicaCopy, [&](WorkspaceSnapshotCache::Session& session) {
    ReplicaPageApplier applier(session, device_.id);
    DurableInbox inbox(session.database(), applier);
    for (int n = 0; n < kMutatedOperations && !HasFailure(); ++n) {
      Json operation = sound[n % sound.size()];
      const std::string type = operation.at("payload").at("commandType");
      renew(operation.at("payload"));
      std::string changes;
      // One round in ten goes unchanged, so that every type is also accepted.
      if (n / sound.size() % 10 != 0)
        operation["payload"] = mutator.mutated(std::move(operation.at("payload")), changes);
      const Json numberedOperation = numbered(otherDevice_, std::move(operation));
      try {
        push(otherDevice_, numberedOperation);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the push failed: " << error.what() << "\n" << changes << numberedOperation.dump();
        break;
      }
      const Json page = pull(inbox.cursor());
      try {
        inbox.applyPage(page, bench::benchNow());
      } catch (const CarveloError& error) {
        ADD_FAILURE() << "the replica refused the journal: " << error.message().toStdString() << "\n"
                      << changes << page.dump();
      }
      if (page.at("entries").back().at("status") == "accepted") {
        ++accepted[type];
      } else {
        ++conflicts;
      }
    }
  });
  // Most are refused; what the service accepts spans the types a shop can repeat (a reversal, a return or a
  // payment of the same record cannot be).
  EXPECT_GT(conflicts, kMutatedOperations / 2);
  int acceptedInAll = 0;
  for (const auto& [type, count] : accepted) acceptedInAll += count;
  EXPECT_GT(acceptedInAll, kMutatedOperations / 30);
  EXPECT_GE(accepted.size(), 8u);
}

}  // namespace service_device_agreement_test
}  // namespace carvelo::testing
