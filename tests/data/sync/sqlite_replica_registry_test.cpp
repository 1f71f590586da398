/*
 * Checks how the replica registry pairs local ids with global ids, counts versions per record, and
 * notes in a journal entry's syncContext which records an operation touches. Some tests write
 * through WorkspaceWriteTransaction and read the last journal payload or the sync_entity table;
 * others drive SqliteReplicaRegistry directly inside a transaction. A context carries the local
 * version from before its write, while the table holds the one after it. Order matters throughout:
 * a record must be registered before another can refer to it.
 */
#include "data/sync/sqlite_replica_registry.h"

#include "core/support/write_work.h"
#include "data/local/workspace_test_support.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/replica_identity_lookup.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <set>

using namespace carvelo;
using namespace carvelo::testing;

namespace sqlite_replica_registry_test {

// The DNS namespace UUID, standing in for a device id.
const QString kDevice = QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

// The batch number comes from the name, so "Zinc" gets batch "Zinc-1" and differently named
// medicines do not share a number.
RegisterMedicineCommand registration(const QString& name, std::int64_t quantity) {
  RegisterMedicineCommand command;
  command.medicine = MedicineDraft{.name = name, .mrpMinor = 500, .currentSellingPriceMinor = 400};
  command.batch = BatchDraft{.batchNumber = name + "-1",
                             .manufacturedAt = DateTime::utc(2026, 1, 1),
                             .expiresAt = DateTime::utc(2028, 1, 1),
                             .initialQuantity = quantity,
                             .purchaseRateMinor = 200};
  return command;
}

// Sells one unit at 400, the selling price that registration() sets. A paidMinor of 400 therefore
// pays in full and leaves a receipt, while 0 leaves the whole amount owing.
CreateSaleCommand sale(const QString& key, const QString& medicineId, const std::optional<QString>& customerId,
                       std::int64_t paidMinor, const QString& customer = QStringLiteral("Asha")) {
  return CreateSaleCommand{key, "INV-" + key, customer,    customerId, {{medicineId, 1, 400}}, paidMinor,
                           0,   std::nullopt, std::nullopt};
}

// The collection and local ids a context names.
std::set<QString> named(const Json& context) {
  std::set<QString> names;
  // The identities are grouped by collection, each group mapping local ids to global ids.
  // {"batches": {"b1": "g1"}} gives "batches/b1"; the global id is dropped.
  for (const auto& [collection, ids] : context.at("identities").items()) {
    for (const auto& [localId, globalId] : ids.items())
      names.insert(QString::fromStdString(collection + "/" + localId));
  }
  return names;
}

class ReplicaRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    useFile(QStringLiteral("replica.sqlite"));
  }

  // Switches to a new, provisioned workspace file.
  void useFile(const QString& name) {
    file = name;
    WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), std::nullopt);
  }

  // Built from the current file name at each call, so after useFile() the other helpers work on
  // the new file.
  QString path() const { return dir.filePath(file); }

  // A write through the workspace transaction; with the registry unless told.
  SnapshotPtr write(const LocalCommand& command, bool synced = true) {
    WorkspaceWriteOptions options;
    options.authorization = std::make_shared<GrantDouble>("owner");
    // Without the factory the write is stored, but its journal entry gets no syncContext.
    if (synced) options.replicaRegistry = sqliteReplicaRegistryFactory();
    return WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), command, std::nullopt, options);
  }

  Json lastJournal() {
    // Takes the row inserted last, so it has to be called before another write adds its own entry.
    return Json::parse(
        Inspector(path()).text("SELECT payload FROM local_operation ORDER BY rowid DESC LIMIT 1").toStdString());
  }

  // Runs `use` with a registry inside a transaction of its own, committed
  // when it returns.
  void withRegistry(const std::function<void(SqliteReplicaRegistry&, LocalDatabase&)>& use) {
    // Opens a connection and a registry for each call, so what a later call finds has come from
    // the file and not from memory. If `use` throws, the commit is not reached.
    LocalDatabase database = LocalDatabase::open(path());
    sqlite::Transaction transaction(database.connection());
    SqliteReplicaRegistry registry(database);
    use(registry, database);
    transaction.commit();
  }

  // Derived global ids depend on the device id, so it has to be set before the first record is
  // registered.
  void setDevice(const QString& device) { LocalDatabase::open(path()).setMetadata(QStringLiteral("deviceId"), device); }

  // Gives a null string when no medicine has the name.
  static QString medicineId(const SnapshotPtr& snapshot, const QString& name) {
    for (const Medicine& medicine : snapshot->medicines()) {
      if (medicine.name == name) return medicine.id;
    }
    return {};
  }

  QTemporaryDir dir;
  QString file;
};

// The context says 0 for each record because none existed before the write; the table says 1
// because the write itself counts as the first local change.
TEST_F(ReplicaRegistryTest, FirstWriteRegistersItsRecordsAtVersionOneAndExpectsZero) {
  const SnapshotPtr stored = write(registration("Zinc", 5));
  const QString medicine = stored->medicines().first().id;
  const QString batch = stored->batches().first().id;
  const QString device = Inspector(path()).text("SELECT value FROM metadata WHERE key='deviceId'");

  const Json context = lastJournal().at("syncContext");
  EXPECT_EQ(context.at("deviceId"), device.toStdString());
  // A local id that ends in a UUID keeps it as global id.
  const QString medicineGlobal = medicine.mid(medicine.indexOf(':') + 1);
  const QString batchGlobal = batch.mid(batch.indexOf(':') + 1);
  // "opening_stock:0" does not end in a UUID, so its global id is the version 5 UUID of
  // "openingBalances:opening_stock:0" under the device id.
  const QString openingGlobal = wire::uuidV5(device, QStringLiteral("openingBalances:opening_stock:0"));
  EXPECT_EQ(context.at("identities"), (Json{{"batches", {{batch.toStdString(), batchGlobal.toStdString()}}},
                                            {"medicines", {{medicine.toStdString(), medicineGlobal.toStdString()}}},
                                            {"openingBalances", {{"opening_stock:0", openingGlobal.toStdString()}}}}));
  Json expected = Json::object();
  for (const auto& [collection, global] :
       {std::pair{"batches", batchGlobal}, {"medicines", medicineGlobal}, {"openingBalances", openingGlobal}}) {
    expected[wire::referenceKey(QString::fromLatin1(collection), global).toStdString()] = 0;
  }
  EXPECT_EQ(context.at("expectedVersions"), expected);
  EXPECT_EQ(context.at("expenseIndices"), Json::object());

  // Only the opening balance has an ordinal, 0, taken from its numbered local id. Batches and
  // medicines are not numbered and keep null, shown as "-".
  EXPECT_EQ(Inspector(path()).texts("SELECT collection || '|' || local_version || '|' || accepted_version || '|' || "
                                    "ifnull(ordinal,'-') FROM sync_entity ORDER BY collection"),
            (QStringList{"batches|1|0|-", "medicines|1|0|-", "openingBalances|1|0|0"}));
  EXPECT_EQ(Inspector(path()).text("SELECT last_error FROM outbox"),
            "V2_TRANSLATION_AVAILABLE: production activation and authorization gates remain in force.");
}

TEST_F(ReplicaRegistryTest, LocalRecordsGetStableGlobalIds) {
  // The version 5 ids in the table hold for this device id only; with another one the receipt and
  // the party would get different ids.
  setDevice(kDevice);
  const struct {
    const char* collection;
    const char* localId;
    const char* globalId;
  } cases[] = {
      {"sales", "3f2a0c1e-8b7d-4c55-9a10-0123456789ab", "3f2a0c1e-8b7d-4c55-9a10-0123456789ab"},
      {"medicines", "medicine:3F2A0C1E-8B7D-4C55-9A10-0123456789AB", "3F2A0C1E-8B7D-4C55-9A10-0123456789AB"},
      // The version 5 UUID of "receipts:receipt:3" under the device id.
      {"receipts", "receipt:3", "fb4c8923-702c-51d8-be09-761cfae7bd56"},
      {"parties", "c1", "88c4367f-56c5-53ee-80b3-91204f3df0b0"},
      {"preferences", "shop", "shop"},
      // A sale's reminder has the sale's global id.
      {"reminders", "3f2a0c1e-8b7d-4c55-9a10-0123456789ab", "3f2a0c1e-8b7d-4c55-9a10-0123456789ab"},
  };
  // The second round asks a new registry for the same ids and must find the stored rows. Should it
  // register them again, the count below would exceed the number of cases.
  for (int round = 0; round < 2; ++round) {
    withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase&) {
      for (const auto& c : cases) {
        EXPECT_EQ(registry.ensureLocal(c.collection, c.localId, std::nullopt), c.globalId) << c.localId;
      }
    });
  }
  // The sale and its reminder share a global id but count as two rows, because rows are told apart
  // by collection as well.
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM sync_entity"), std::ssize(cases));
}

TEST_F(ReplicaRegistryTest, IncomingRecordsGetLocalIds) {
  // Five receipts stored by writes that register nothing.
  const SnapshotPtr seeded = write(registration("Zinc", 10), false);
  const QString medicine = seeded->medicines().first().id;
  // These receipts take positions 0 to 4 in the business table while sync_entity knows nothing of
  // them. The first incoming receipt must still become "receipt:5", so free positions cannot be
  // found from the registry's rows alone.
  for (int i = 0; i < 5; ++i) write(sale(QStringLiteral("k%1").arg(i), medicine, std::nullopt, 400), false);
  const QString saleGlobal = QStringLiteral("0b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3");

  withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase&) {
    const struct {
      const char* collection;
      QString globalId;
      QString localId;
    } cases[] = {
        {"receipts", "r-a", "receipt:5"},
        {"receipts", "r-b", "receipt:6"},
        {"receipts", "r-a", "receipt:5"},
        {"expenses", "e-a", "expense:0"},
        {"openingBalances", "o-a", "opening_stock:1"},
        {"batches", "g-b", "batch:g-b"},
        {"medicines", "g-m", "medicine:g-m"},
        {"preferences", "shop", "shop"},
        {"sales", saleGlobal, saleGlobal},
        {"reminders", saleGlobal, saleGlobal},
        {"parties", "legacy-customer:QXNoYQ==", "legacy-customer:QXNoYQ=="},
    };
    // The order of the cases counts: "r-a" comes back after "r-b" and must keep position 5, and
    // the reminder can be resolved only once its sale is registered.
    for (const auto& c : cases) {
      EXPECT_EQ(registry.ensureIncoming(c.collection, c.globalId), c.localId) << c.collection;
    }
    EXPECT_EQ(registry.entity("receipts", "receipt:6")->ordinal, 6);
    EXPECT_EQ(registry.byGlobal("batches", "g-b")->localId, "batch:g-b");
    EXPECT_EQ(registry.local("sales", saleGlobal), saleGlobal);
    EXPECT_EQ(registry.global(saleGlobal), saleGlobal);

    // The same lookups as the wire normalisation reads them.
    const ReplicaIdentityLookup lookup(registry);
    // Goes from the global id to the local one, the opposite way to global().
    EXPECT_EQ(lookup.local(u"receipts", "r-b"), "receipt:6");
    EXPECT_EQ(lookup.ordinal(u"receipts", "r-b"), 6);
    // A batch id is not a position, so there is no ordinal to give.
    EXPECT_EQ(lookup.ordinal(u"batches", "g-b"), std::nullopt);

    expectError<FormatError>([&] { registry.ensureIncoming("suppliers", "x"); }, "Unknown ledger effect collection.");
    // A reminder is found through its sale, so the error names the sales collection and not
    // reminders.
    expectError<StateError>([&] { registry.ensureIncoming("reminders", "unknown"); },
                            "Remote dependency sales/unknown is unavailable.");
    expectError<StateError>([&] { registry.local("batches", "unknown"); },
                            "Remote dependency batches/unknown is unavailable.");
    expectError<StateError>([&] { registry.global("s-9"); }, "Missing global alias for sales/s-9.");
    // The failed lookup must not leave a row behind for the id it asked about.
    EXPECT_EQ(registry.entity("sales", "s-9"), std::nullopt);
  });
}

TEST_F(ReplicaRegistryTest, AnIncomingPositionFollowsTheLastTakenOne) {
  // With three expenses taken at 0, 1 and 2, the next one gets "expense:3"; with none taken it
  // gets "expense:0".
  for (const int taken : {0, 1, 2, 3, 37, 64, 100}) {
    withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase& database) {
      // Each round starts from an empty registry, as rows committed by the round before would
      // shift the positions.
      database.connection().exec("DELETE FROM sync_entity");
      for (int p = 0; p < taken; ++p) registry.ensureIncoming("expenses", QStringLiteral("e-%1").arg(p));
      EXPECT_EQ(registry.ensureIncoming("expenses", "next"), QStringLiteral("expense:%1").arg(taken));
    });
  }
}

TEST_F(ReplicaRegistryTest, AcceptFollowsTheServiceVersionByVersion) {
  const Json record{{"id", "g"}, {"quantity", 4}};
  const auto effect = [](const char* collection, std::int64_t version, Json body) {
    return Json{{"collection", collection}, {"recordId", "g"}, {"version", version}, {"record", std::move(body)}};
  };
  // Reads as local version, accepted version and server index: "2/2/7" means both versions are 2
  // and the index is 7, and "-" stands for no index.
  const auto versions = [this](const char* collection) {
    Inspector db(path());
    return db.text(QStringLiteral("SELECT local_version || '/' || accepted_version || '/' || ifnull(server_index,'-') "
                                  "FROM sync_entity WHERE collection='%1'")
                       .arg(QLatin1String(collection))
                       .toUtf8()
                       .constData());
  };
  // The same global id is used in three collections, which must keep separate versions. Accepting
  // version 1 raises the accepted and the local version together, giving "1/1".
  withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase&) {
    for (const char* collection : {"batches", "preferences", "expenses"}) {
      registry.ensureIncoming(collection, "g");
      EXPECT_EQ(registry.accept(effect(collection, 1, record), false), LedgerReplicaRegistry::Acceptance::accepted);
    }
  });
  EXPECT_EQ(versions("batches"), "1/1/-");

  using Acceptance = LedgerReplicaRegistry::Acceptance;
  withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase& database) {
    const QString gap = QStringLiteral("Ledger effect version gap or conflicting replay.");
    // The accepted version is 1, so 3 would skip 2. Versions have to arrive without gaps.
    expectError<FormatError>([&] { registry.accept(effect("batches", 3, record), false); }, gap);
    // The version already accepted may come again, but only with an equal record; the next line
    // sends version 1 with "quantity" left out and is refused.
    EXPECT_EQ(registry.accept(effect("batches", 1, record), false), Acceptance::replayed);
    expectError<FormatError>([&] { registry.accept(effect("batches", 1, Json{{"id", "g"}}), false); }, gap);

    // Two local changes, one of them accepted.
    database.connection().exec("UPDATE sync_entity SET local_version=2");
    // The local version is 2 and the accepted one 1, so one local change is still open. Version 2
    // from the service would overwrite it, which calls for a review instead of a silent merge.
    try {
      registry.accept(effect("batches", 2, record), false);
      ADD_FAILURE() << "no review";
    } catch (const LedgerReviewRequired& review) {
      EXPECT_EQ(review.message(), "Correction required: remote effect overlaps an unaccepted local transaction.");
    }
    // The same effect goes through when the second argument is true. It also shows that the
    // refusal changed nothing: version 2 is still the next one expected.
    EXPECT_EQ(registry.accept(effect("batches", 2, record), true), Acceptance::accepted);
    // The remote preferences win over the local change.
    EXPECT_EQ(registry.accept(effect("preferences", 2, record), false), Acceptance::superseded);
    // The record's index is kept as the server index, apart from the local position; this expense
    // has local position 0 and server index 7.
    EXPECT_EQ(registry.accept(effect("expenses", 2, Json{{"index", 7}}), true), Acceptance::accepted);
  });
  EXPECT_EQ(versions("batches"), "2/2/-");
  EXPECT_EQ(versions("preferences"), "2/2/-");
  EXPECT_EQ(versions("expenses"), "2/2/7");
  // Holds the record of the last accepted version, the text against which a replay can be
  // compared.
  EXPECT_EQ(Inspector(path()).text("SELECT accepted_record FROM sync_entity WHERE collection='batches'"),
            R"({"id":"g","quantity":4})");
}

TEST_F(ReplicaRegistryTest, NoContextWithoutABaselineOrAfterAnUnregisteredWrite) {
  // A first registered write shows that the context is there to be lost; otherwise the checks
  // below would prove nothing.
  write(registration("Zinc", 5));
  ASSERT_TRUE(lastJournal().contains("syncContext"));

  // A write without the registry stores records no row names.
  const SnapshotPtr unsynced = write(registration("Iron", 5), false);
  EXPECT_FALSE(lastJournal().contains("syncContext"));
  EXPECT_EQ(Inspector(path()).text("SELECT value FROM metadata WHERE key='journalWithoutSyncContext'"), "true");
  // Zinc was registered by the first write, yet its sale gets no context either. One unregistered
  // write marks the whole workspace, not just the records it touched.
  write(sale("k1", medicineId(unsynced, "Zinc"), std::nullopt, 0));
  EXPECT_FALSE(lastJournal().contains("syncContext"));

  // A workspace that held records before sync identities existed.
  useFile(QStringLiteral("legacy.sqlite"));
  // Removing the baseline mark makes the file look like a workspace older than the registry. A
  // later write then registers nothing, not even its own new records.
  LocalDatabase::open(path()).connection().exec("DELETE FROM metadata WHERE key='syncBaseline'");
  write(registration("Zinc", 5));
  EXPECT_FALSE(lastJournal().contains("syncContext"));
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM sync_entity"), 0);
}

TEST_F(ReplicaRegistryTest, AReminderOfAnUnregisteredSaleIsRefused) {
  const SnapshotPtr snapshot = write(registration("Zinc", 5));
  const Json effects = Json::array({Json{{"collection", "reminderStatuses"}, {"recordId", "s-9"}, {"value", "done"}}});
  const Json payload{{"key", "r1"}, {"saleId", "s-9"}, {"status", "done"}};
  withRegistry([&](SqliteReplicaRegistry& registry, LocalDatabase&) {
    expectError<StateError>(
        [&] {
          // Before and after are the same snapshot, so the sale is named only by the effects and
          // the payload, and the refusal comes from resolving that name.
          registry.capture(ReplicaWrite{*snapshot, *snapshot, effects, QStringLiteral("reminder.status"), payload});
        },
        "Missing global alias for sales/s-9.");
  });
}

// Accepts every operation.
class AcceptingTranslator : public LedgerV2Translator {
 public:
  Json translate(const Json& payload) const override { return Json::array({payload.at("type")}); }
};

TEST_F(ReplicaRegistryTest, AServerConfirmedWriteJournalsItsContextButKeepsNoRegistration) {
  const SnapshotPtr shop = write(registration("Zinc", 5));
  LocalDatabase::open(path()).connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
  // Taken before the confirmed writes, to be compared with the rows after the first of them.
  const QStringList before = Inspector(path()).texts(
      "SELECT collection || '|' || local_id || '|' || local_version FROM sync_entity ORDER BY collection, local_id");

  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<GrantDouble>("owner", "sale.confirm");
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  options.serverConfirmed = true;
  options.translator = std::make_shared<AcceptingTranslator>();
  WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(),
                                     sale("hosted", medicineId(shop, "Zinc"), std::nullopt, 400), std::nullopt,
                                     options);

  // Copied out now, because lastJournal() will return the second sale's entry once that has been
  // written.
  const Json context = lastJournal().at("syncContext");
  // Each named record has exactly one expected version, including the new ones that leave no row
  // in sync_entity.
  EXPECT_EQ(context.at("expectedVersions").size(), named(context).size());
  EXPECT_TRUE(named(context).contains("medicines/" + medicineId(shop, "Zinc")));
  EXPECT_EQ(Inspector(path()).texts("SELECT collection || '|' || local_id || '|' || local_version FROM sync_entity "
                                    "ORDER BY collection, local_id"),
            before);

  // A second sale before the first is confirmed takes the same position for its receipt, but a record of its own.
  WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(),
                                     sale("hosted-2", medicineId(shop, "Zinc"), std::nullopt, 400), std::nullopt,
                                     options);
  const Json& receipts = context.at("identities").at("receipts");
  const Json nextReceipts = lastJournal().at("syncContext").at("identities").at("receipts");
  // Guards the begin() calls below, which need an element to read.
  ASSERT_EQ(receipts.size(), 1u);
  // The keys are local ids and the values global ids. Equal keys with different values mean that
  // two sales may share a provisional position without being taken for the same receipt.
  EXPECT_EQ(nextReceipts.items().begin().key(), receipts.items().begin().key());
  EXPECT_NE(nextReceipts.items().begin().value(), receipts.items().begin().value());
}

// A shop with two medicines, a registered customer and `sales` earlier
// sales, all written through the registry.
class ReplicaShopTest : public ReplicaRegistryTest {
 protected:
  // Every early sale is of one Zinc, so the Zinc batch ends at local version 1 + `sales`: 4 after
  // openShop(3). The stock of 1000 covers the largest count used here.
  SnapshotPtr openShop(int sales) {
    write(registration("Zinc", 1000));
    SnapshotPtr snapshot = write(registration("Iron", 1000));
    snapshot = write(LedgerCommand{SaveParty{"p1", Party{customer, "Asha", {}, {}, PartyKind::customer}}});
    for (int i = 0; i < sales; ++i) {
      snapshot = write(sale(QStringLiteral("early-%1").arg(i), medicineId(snapshot, "Zinc"), customer, 400));
    }
    return snapshot;
  }

  const QString customer = QStringLiteral("customer-5b0f7a52-3f7e-4c3a-9d2e-1a2b3c4d5e6f");
};

TEST_F(ReplicaShopTest, ASaleNamesOnlyItsRecordsAndWhatTheyReferTo) {
  const SnapshotPtr before = openShop(3);
  const QString zinc = medicineId(before, "Zinc");
  const SnapshotPtr after = write(sale("now", zinc, customer, 400));
  // New records are appended, so the last ones belong to the sale just made.
  const Sale& made = after->sales().last();
  const SaleLine& line = after->saleLines().last();
  const StockMovement& movement = after->stockMovements().last();

  const Json context = lastJournal().at("syncContext");
  const std::set<QString> expected{
      "sales/" + made.id,  "saleLines/" + line.id, "stockMovements/" + movement.id, "batches/" + line.batchId,
      "medicines/" + zinc, "receipts/receipt:3",   "parties/" + customer,
  };
  // The three early sales took receipt positions 0 to 2, which makes this one "receipt:3". Neither
  // the early sales nor Iron may appear, although both are registered.
  EXPECT_EQ(named(context), expected);
  ASSERT_EQ(context.at("expectedVersions").size(), expected.size());
  // Versions before the write: new records 0; the batch was registered by
  // the medicine's registration and changed by every sale since.
  const Json& versions = context.at("expectedVersions");
  EXPECT_EQ(versions.at(wire::referenceKey(u"sales", made.id).toStdString()), 0);
  // Strips the prefix up to the colon; the UUID after it is the global id.
  const QString batchGlobal = line.batchId.mid(line.batchId.indexOf(':') + 1);
  // One registration and three early sales make 4 before this sale, and the table below shows 5
  // after it.
  EXPECT_EQ(versions.at(wire::referenceKey(u"batches", batchGlobal).toStdString()), 4);
  const QString customerGlobal = Inspector(path()).text(
      "SELECT global_id FROM sync_entity WHERE collection='parties' AND local_id LIKE 'customer-%'");
  // The customer is named because the sale refers to it, but selling does not change it: its
  // version stays 1 after four sales.
  EXPECT_EQ(versions.at(wire::referenceKey(u"parties", customerGlobal).toStdString()), 1);
  EXPECT_EQ(Inspector(path()).count("SELECT local_version FROM sync_entity WHERE collection='batches' AND "
                                    "local_id IN (SELECT batch_id FROM sale_line ORDER BY rowid DESC LIMIT 1)"),
            5);
}

TEST_F(ReplicaShopTest, AWalkInSaleNamesTheCustomerTheServiceWillName) {
  const SnapshotPtr before = openShop(0);
  write(sale("walk-in", medicineId(before, "Iron"), std::nullopt, 0, QStringLiteral("Ravi")));
  // With no customer id given, the party's id is derived from the name alone. It serves as local
  // and global id alike, so both sides can reach it without exchanging one.
  const QString walkIn = legacyCustomerId(QStringLiteral("Ravi"));
  EXPECT_TRUE(named(lastJournal().at("syncContext")).contains("parties/" + walkIn));
  EXPECT_EQ(Inspector(path()).text("SELECT global_id FROM sync_entity WHERE collection='parties' AND local_id LIKE "
                                   "'legacy-customer:%'"),
            walkIn);
}

TEST_F(ReplicaShopTest, CommandNotesCountUnchangedRecords) {
  SnapshotPtr snapshot = openShop(0);
  const QString zinc = medicineId(snapshot, "Zinc");
  // Only the batch part of the draft is used. The returned snapshot already holds both Zinc
  // batches, and the edit below does not add another.
  snapshot = write(AddBatchCommand{zinc, registration("Zinc-2", 4).batch});
  MedicineDraft edited = registration("Zinc", 1).medicine;
  edited.notes = QStringLiteral("Keep dry");
  write(EditMedicineCommand{zinc, edited});
  const Json context = lastJournal().at("syncContext");
  std::set<QString> batches;
  for (const MedicineBatch& batch : snapshot->batches()) {
    if (batch.medicineId == zinc) batches.insert("batches/" + batch.id);
  }
  // Makes sure the expected set really covers two batches before it is compared.
  ASSERT_EQ(batches.size(), 2u);
  std::set<QString> expected = batches;
  expected.insert("medicines/" + zinc);
  EXPECT_EQ(named(context), expected);
  // Every batch of the edited medicine counts the edit.
  EXPECT_EQ(Inspector(path()).texts("SELECT local_version FROM sync_entity WHERE collection='batches' AND local_id IN "
                                    "(SELECT id FROM batch WHERE medicine_id IN (SELECT id FROM medicine WHERE "
                                    "name='Zinc')) ORDER BY local_id"),
            (QStringList{"2", "2"}));

  // Saving the same preferences twice counts each save.
  for (int save = 0; save < 2; ++save) {
    // The values are the same but the keys differ, so these are two commands and not a repeat of
    // one. The first save expects version 0 and the second expects 1.
    write(LedgerCommand{SavePreferences{QStringLiteral("pref-%1").arg(save), StringMap{{"clinic", "Asha Care"}}}});
    const Json saved = lastJournal().at("syncContext");
    EXPECT_EQ(named(saved), std::set<QString>{"preferences/shop"});
    EXPECT_EQ(saved.at("expectedVersions").at(wire::referenceKey(u"preferences", QStringLiteral("shop")).toStdString()),
              save);
  }
}

TEST_F(ReplicaShopTest, ASaleCostsTheSameWhateverTheHistory) {
  const auto saleWork = [this](int earlier) {
    const SnapshotPtr shop = openShop(earlier);
    // Set to zero after the shop is built, so that only the counted sale's registry visits are
    // measured.
    writeWork() = {};
    write(sale("counted", medicineId(shop, "Zinc"), customer, 400));
    return std::pair(writeWork().registryVisited, lastJournal().at("syncContext").at("expectedVersions").size());
  };
  const auto smaller = saleWork(2);
  // The second shop needs a file of its own; on the first one it would start with the earlier
  // records already present.
  useFile(QStringLiteral("larger.sqlite"));
  // Each sale adds a sale, a line, a movement and a receipt. 41 sales make 164 rows, which alone
  // exceeds the 150 checked below.
  const auto larger = saleWork(40);
  // Past the wire's bound of 150 expected versions, a sale still names its own few.
  EXPECT_GT(Inspector(path()).count("SELECT count(*) FROM sync_entity"), 150);
  // Rules out an idle counter: two zeros would compare equal and prove nothing.
  EXPECT_GT(smaller.first, 0u);
  EXPECT_EQ(larger, smaller);
}

}  // namespace sqlite_replica_registry_test
