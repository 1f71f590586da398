/*
 * Saves commands through WorkspaceWriteTransaction with a translator and a replica registry
 * configured, then checks which of them reach the local_operation journal. SetUp seeds a pharmacy
 * database and registers its records as accepted before any test body runs. Within a test every
 * save goes to the same file, so later commands see the rows earlier ones left, and a separate
 * Inspector reads the tables afterwards. One test expects each listed command to pass, the other
 * expects two commands to be refused without leaving rows behind.
 */
#include "core/codec/stored_record_lists.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/workspace_test_support.h"
#include "data/sync/ledger_journal_builder.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/qt_printers.h"

#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <utility>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;

namespace hosted_save_translation_test {

// Registers every seeded record as one the service already holds at version
// 1, as if the replica had been bootstrapped with them.
void registerSeed(const QString& path) {
  LocalDatabase database = LocalDatabase::open(path);
  sqlite::Transaction transaction(database.connection());
  SqliteReplicaRegistry registry(database);
  // Comparing the seed with an empty snapshot makes every seeded record show up as a change, which
  // yields its collection and record id without listing them by hand.
  for (const Json& effect : changedRecordEffects(DashboardSnapshot(SnapshotData{}), *pharmacy())) {
    const QString collection = wire::wireCollectionOf(QString::fromStdString(effect["collection"]));
    if (!wire::isWireCollection(collection)) continue;
    const QString id = QString::fromStdString(effect["recordId"]);
    std::optional<std::int64_t> ordinal;
    // Records of positional tables carry their position after the last colon, so "expense:0" gives
    // ordinal 0. Other collections keep the ordinal empty.
    if (wire::positionalTableOf(collection)) ordinal = id.mid(id.lastIndexOf(QLatin1Char(':')) + 1).toLongLong();
    registry.ensureLocal(collection, id, ordinal);
  }
  // There is no WHERE clause because the registry holds just the seed at this point. Equal local
  // and accepted versions mean that no seeded record counts as having an unsent change.
  database.connection().exec("UPDATE sync_entity SET local_version = 1, accepted_version = 1");
  transaction.commit();
}

MedicineDraft medicineDraft(const QString& name) {
  MedicineDraft draft;
  draft.name = name;
  draft.generic = "Generic";
  draft.manufacturer = "Maker";
  draft.category = "Tablet";
  draft.mrpMinor = 120;
  draft.currentSellingPriceMinor = 100;
  draft.lowStockThreshold = 5;
  return draft;
}

BatchDraft batchDraft(const QString& number) {
  return BatchDraft{number, DateTime::utc(2026, 1, 1), DateTime::utc(2028, 1, 1), 10, 40, std::nullopt, std::nullopt};
}

PurchaseItem newBatchItem() {
  // The second member is the batch id. It is empty here, so the item brings in batch B-9, while
  // the restocking item below passes the id of an existing batch in the same place.
  return PurchaseItem{"m1", std::nullopt, "B-9", DateTime::utc(2026, 1, 1), DateTime::utc(2028, 1, 1), std::nullopt, 5,
                      40,   std::nullopt};
}

LedgerCommand rent() {
  return LedgerCommand(RecordOperatingExpense{"exp", "Rent", "November", 500, DateTime::utc(2026, 11, 10)});
}

class HostedSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The database has to be seeded before registerSeed opens it, since that step only adds
    // registry rows for records it expects to exist.
    seedPharmacy(path());
    registerSeed(path());
    options.authorization = std::make_shared<GrantDouble>("owner");
    options.translator = ledgerV2Translator();
    options.replicaRegistry = sqliteReplicaRegistryFactory();
  }

  QString path() const { return dir.filePath("operational.sqlite"); }

  SnapshotPtr save(const LocalCommand& command) {
    // The translator and registry factory travel in options, so a refused translation surfaces
    // here as an exception from the save itself.
    return WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), command, std::nullopt, options);
  }

  std::int64_t journalRows() { return Inspector(path()).count("SELECT count(*) FROM local_operation"); }

  QTemporaryDir dir;
  WorkspaceWriteOptions options;
};

// Every kind of command, saved the hosted way, journals effects that prove
// its wire intent: the translation at save refuses none of them.
TEST_F(HostedSaveTest, EveryCommandKindSavesThroughTheTranslation) {
  // This sale runs ahead of the table because the return needs its line id and the reminder its
  // sale id, and both are known only from the returned snapshot.
  const SnapshotPtr sold = save(saleOf(2, "k1"));
  const QString saleId = sold->sales().first().id;
  const QString lineId = sold->saleLines().first().id;
  const MedicineBatch& b1 = sold->batches().first();
  const PurchaseItem restock{"m1",
                             b1.id,
                             b1.batchNumber,
                             b1.manufacturedAt,
                             b1.expiresAt,
                             b1.supplierId,
                             2,
                             b1.purchaseRateMinor.value_or(0),
                             std::nullopt};
  // The preferences entry has an empty invoiceLogo on purpose: a nonempty one is refused, as the
  // next test shows.
  const std::vector<std::pair<const char*, LocalCommand>> commands{
      {"unpaid sale", saleOf(1, "k2", 0)},
      {"customer payment",
       LedgerCommand(RecordPayment{"pay", QStringLiteral("c1"), std::nullopt, PartyKind::customer, 50})},
      {"customer return", LedgerCommand(ProcessReturn{"ret", lineId, "damaged", PartyKind::customer, 1, true})},
      {"adjustment", AdjustStockCommand{"adj", "b1", -1, "broken", true}},
      {"purchase", CreatePurchaseCommand{"pur", "PUR-1", {newBatchItem()}, 100}},
      {"restocking purchase", CreatePurchaseCommand{"pur-2", "PUR-2", {restock}, 0}},
      {"expense", rent()},
      {"preferences", LedgerCommand(SavePreferences{"pref", StringMap{{"clinic", "Care"}, {"invoiceLogo", ""}}})},
      {"reminder", LedgerCommand(SetReminderStatus{"rem", saleId, "Contacted"})},
      {"party", LedgerCommand(SaveParty{"party", Party{"customer-9", "Hari", "", "", PartyKind::customer}})},
      {"medicine", RegisterMedicineCommand{medicineDraft("Cetirizine"), batchDraft("C-1")}},
      {"batch", AddBatchCommand{"m1", batchDraft("B-2")}},
      {"medicine edit", EditMedicineCommand{"m1", medicineDraft("Paracetamol")}},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    // Catching here reports a refusal under the command's trace name and lets the remaining
    // commands run.
    try {
      save(command);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  // Each save journals one row: the 13 commands of the table plus the sale made before it give 14.
  EXPECT_EQ(journalRows(), static_cast<std::int64_t>(commands.size()) + 1);
}

// An offline action the service could never be sent is refused when it is
// saved, while the user can still change it, instead of blocking the outbox.
TEST_F(HostedSaveTest, UntranslatableActionsAreRefusedWhenSaved) {
  // Gives the reversal below an expense to point at. It is saved after registerSeed, so nothing
  // has marked it as accepted.
  save(rent());
  const struct {
    const char* name;
    LocalCommand command;
    const char* sentence;
  } cases[] = {
      {"logo", LedgerCommand(SavePreferences{"pref", StringMap{{"clinic", "Care"}, {"invoiceLogo", pngLogo()}}}),
       "Nonempty invoiceLogo remains blocked by server policy."},
      {"reversal of an unaccepted expense", LedgerCommand(ReverseOperatingExpense{"rev", 0, "typo"}),
       "No authoritative server expense index for expense:0; wait for its acceptance."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal([&] { save(c.command); }, "confirmation", QString::fromUtf8(c.sentence));
  }
  // The one row is the rent; neither refused command was journaled.
  EXPECT_EQ(journalRows(), 1);
  Inspector db(path());
  // The commands' own tables stay empty too, so a refusal undoes the whole save and not just its
  // journal row.
  EXPECT_EQ(db.count("SELECT count(*) FROM ledger_map WHERE kind='settings'"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM expense_reversal"), 0);
}

}  // namespace hosted_save_translation_test
