/*
 * Runs the workspace's single entry point, WorkspaceWriteTransaction::execute, against real SQLite
 * files and checks what each call returns and what it leaves on disk. A call without a command
 * reads, and provisions a new file on the way; a call with one passes the guards, the
 * authorization and the ledger rules before it is stored and journalled. The fixture's read and
 * write helpers make these calls, while Inspector looks at the file through a read-only connection
 * of its own, so a test sees committed rows and not the returned snapshot. Many tests seed one
 * batch of ten, and later quantities are counted down from there. Refusals are checked twice: by
 * their exact sentence and by the rows that must be absent afterwards.
 */
#include "data/local/workspace_write_transaction.h"

#include "core/codec/stored_record_lists.h"
#include "core/support/validation_exceptions.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace carvelo;
using namespace carvelo::testing;

namespace workspace_write_transaction_test {

// Answered when the workspace's own role decides, with no authorization given. A role taken from a
// grant is refused with the sentence of roleRefusal instead, so the text a test expects also tells
// which of the two ways refused.
const QString kPermission = QStringLiteral("This local workspace role cannot perform this operation.");

// The refusal of a write the member's role may not run, naming what it may not do.
QString roleRefusal(const char* what) {
  return QStringLiteral("Your role in this shop may not ") + QLatin1String(what) +
         QStringLiteral(". Ask the shop's owner if you need to.");
}

// Each test has its own directory and so its own file, which does not exist until something opens
// it. Tests that need stock must call seedPharmacy first; the others start from nothing.
class WorkspaceWriteTransactionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a path inside a
  // directory that was not created.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString path() const { return dir.filePath("operational.sqlite"); }

  // Passing no command makes the call a read. It still writes on a new file, since the first read
  // provisions the shop and the device.
  SnapshotPtr read(const LocalWorkspace& workspace = shopA()) {
    return WorkspaceWriteTransaction::execute(path(), workspace, workspaceNow(), std::nullopt);
  }

  // Without a key the transaction derives one from the command: a sale with key k1 is journalled
  // under "sale:k1". Tests pass a key where they need to fix the identity themselves.
  SnapshotPtr write(const LocalCommand& command, const CommandAuthorizationPtr& grant,
                    const std::optional<QString>& key = std::nullopt, WorkspaceWriteOptions options = {}) {
    // The options are the helper's own copy, so the caller's object stays without this grant and
    // can be used again. An authorization the caller had set there is replaced.
    options.authorization = grant;
    return WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), command, key, options);
  }

  // Gives an empty string while the file has no device id, because Inspector::text answers so when
  // no row is found. The id is drawn at provisioning, so tests must read it from the file to build
  // the ids they expect.
  QString deviceId() { return Inspector(path()).text("SELECT value FROM metadata WHERE key='deviceId'"); }

  std::int64_t journalRows() { return Inspector(path()).count("SELECT count(*) FROM local_operation"); }

  // The grant's own command type stays empty, which suits local writes: they are checked under the
  // type of the command that runs.
  static std::shared_ptr<GrantDouble> owner() { return std::make_shared<GrantDouble>("owner"); }

  QTemporaryDir dir;
};

// Kathmandu is 5 hours 45 minutes ahead of UTC, so its day turns at 18:15 UTC. 18:14:59 is still
// 23:59:59 on the 9th, and one second later the 10th begins. 23:00 UTC on 31 December is 04:45 on
// 1 January, which carries the month and the year over as well.
TEST(WorkspaceShopDay, IsTheKathmanduDateAsMidnightUtc) {
  const struct {
    DateTime now;
    DateTime day;
  } cases[] = {
      {DateTime::utc(2026, 11, 9, 18, 14, 59), DateTime::utc(2026, 11, 9)},
      {DateTime::utc(2026, 11, 9, 18, 15), DateTime::utc(2026, 11, 10)},
      {DateTime::utc(2026, 12, 31, 23, 0), DateTime::utc(2027, 1, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceWriteTransaction::shopDay(c.now), c.day) << c.now.toIsoString().toStdString();
  }
}

// A shop or an actor made of white space counts as missing, hence the space and the tab.
TEST_F(WorkspaceWriteTransactionTest, CallsWithoutAFileOrIdentityFailBeforeOpening) {
  const struct {
    QString path;
    LocalWorkspace workspace;
    const char* message;
  } cases[] = {
      {":memory:", shopA(), "Use an isolated temporary file: per-operation connections require persistence."},
      {path(), LocalWorkspace{" ", "actor-1"}, "An explicit shop and local actor are required."},
      {path(), LocalWorkspace{"shop-a", "\t"}, "An explicit shop and local actor are required."},
  };
  for (const auto& c : cases) {
    expectError<ArgumentError>(
        [&] { WorkspaceWriteTransaction::execute(c.path, c.workspace, workspaceNow(), std::nullopt); }, c.message);
  }
  // The last two cases pass this very path, so a file here would mean that the arguments were
  // checked only after the database was opened.
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(WorkspaceWriteTransactionTest, FirstReadProvisionsTheWorkspace) {
  const SnapshotPtr snapshot = read();
  // The clock stands at 06:00 UTC, 11:45 in Kathmandu, so the shop's day has the same date as the
  // UTC one.
  EXPECT_EQ(snapshot->referenceDate(), DateTime::utc(2026, 11, 10));
  EXPECT_TRUE(snapshot->medicines().isEmpty());

  const QString device = deviceId();
  // The shape of a random, version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b. \A and \z are used because $ would also accept a line break at the end.
  EXPECT_TRUE(QRegularExpression("\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z")
                  .match(device)
                  .hasMatch())
      << device.toStdString();
  // A second read on the provisioned file. The device id was taken before it, so the single rows
  // expected below also prove that provisioning happens once and keeps the id.
  read();
  Inspector db(path());
  EXPECT_EQ(db.texts("SELECT key || '=' || value FROM metadata WHERE key IN ('shopId','timezone') ORDER BY key"),
            (QStringList{"shopId=shop-a", "timezone=Asia/Kathmandu"}));
  EXPECT_EQ(db.texts("SELECT id || '|' || timezone || '|' || name FROM shop"),
            QStringList{"shop-a|Asia/Kathmandu|shop-a"});
  EXPECT_EQ(db.texts("SELECT id || '|' || shop_id FROM branch"), QStringList{"primary|shop-a"});
  EXPECT_EQ(db.texts("SELECT id || '|' || shop_id || '|' || actor_id || '|' || created_at FROM device"),
            QStringList{device + "|shop-a|actor-1|2026-11-10T06:00:00.000Z"});
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 0);
}

// The guards hold for reads as well as writes, and with the same sentence. A workspace that fails
// one may not even be shown.
TEST_F(WorkspaceWriteTransactionTest, GuardsRefuseEveryOperationOfAnotherWorkspace) {
  const struct {
    const char* damage;
    const char* message;
  } cases[] = {
      {"UPDATE metadata SET value='shop-b' WHERE key='shopId'", "This database belongs to a different shop."},
      {"UPDATE metadata SET value='UTC' WHERE key='timezone'",
       "Changing shop timezone requires an explicit reporting migration."},
      {"INSERT INTO bootstrap_state(id,status) VALUES(1,'building')",
       "Ledger bootstrap is incomplete. Resume recovery before viewing or changing this workspace."},
  };
  int index = 0;
  for (const auto& c : cases) {
    // Each damage gets a file of its own. In a shared file the first damage would still be there
    // and could answer for the later ones.
    const QString file = dir.filePath(QStringLiteral("damaged-%1.sqlite").arg(++index));
    seedPharmacy(file);
    LocalDatabase::open(file).connection().exec(c.damage);
    WorkspaceWriteOptions granted;
    // With an owner's grant in place, the write below can only be stopped by the guard and not for
    // want of permission.
    granted.authorization = owner();
    expectError<StateError>([&] { WorkspaceWriteTransaction::execute(file, shopA(), workspaceNow(), std::nullopt); },
                            c.message);
    expectError<StateError>(
        [&] { WorkspaceWriteTransaction::execute(file, shopA(), workspaceNow(), saleOf(1), std::nullopt, granted); },
        c.message);
    EXPECT_EQ(Inspector(file).count("SELECT count(*) FROM local_operation"), 0) << c.damage;
  }
}

TEST_F(WorkspaceWriteTransactionTest, WriteWithoutAuthorizationLeavesNothingBehind) {
  // Not even the provisioning of a new database stays.
  expectRefusal([&] { WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), saleOf(1)); }, "permission",
                kPermission);
  // The file and its tables are there to be queried, but the rows of the provisioning went back
  // together with the refused write.
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM metadata WHERE key IN ('shopId','deviceId')"), 0);
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM device"), 0);

  seedPharmacy(path());
  LocalWorkspace manager = shopA();
  manager.role = LocalRole::manager;
  // The workspace's own role counts only without an authorization.
  EXPECT_EQ(WorkspaceWriteTransaction::execute(path(), manager, workspaceNow(), saleOf(1))->sales().size(), 1);
  // The key k2 makes this a new operation. With k1 the call would meet the sale already
  // journalled, and the refusal would not be about permission alone.
  expectRefusal([&] { WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), saleOf(2, "k2")); },
                "permission", kPermission);
  EXPECT_EQ(journalRows(), 1);
  EXPECT_EQ(read()->batches().first().quantity, 9);
}

// mayRun, authorize and authorizeMember must agree on one table of rights. Parties and payments
// appear twice because the right depends on the PartyKind inside the command: a cashier may deal
// with customers but not with suppliers. The viewer is in no list and so is refused throughout.
TEST(WorkspaceRoles, EachRoleRunsOnlyItsCommands) {
  const Party customer{"c1", "Asha", {}, {}, PartyKind::customer};
  const Party supplier{"s1", "Himal", {}, {}, PartyKind::supplier};
  const struct {
    const char* name;
    LocalCommand command;
    QList<LocalRole> allowed;
    const char* refused;  // what the other members are told they may not do
  } cases[] = {
      {"sale", saleOf(1), {LocalRole::owner, LocalRole::manager, LocalRole::cashier}, "record sales"},
      {"purchase",
       CreatePurchaseCommand{},
       {LocalRole::owner, LocalRole::manager, LocalRole::inventoryOperator},
       "record purchases"},
      {"adjust", AdjustStockCommand{}, {LocalRole::owner, LocalRole::manager}, "adjust stock"},
      {"register",
       RegisterMedicineCommand{},
       {LocalRole::owner, LocalRole::manager, LocalRole::inventoryOperator},
       "register medicines"},
      {"edit",
       EditMedicineCommand{},
       {LocalRole::owner, LocalRole::manager, LocalRole::inventoryOperator},
       "edit medicines"},
      {"batch",
       AddBatchCommand{},
       {LocalRole::owner, LocalRole::manager, LocalRole::inventoryOperator},
       "add medicine batches"},
      {"customer party",
       LedgerCommand(SaveParty{"p", customer}),
       {LocalRole::owner, LocalRole::manager, LocalRole::cashier},
       "save customers"},
      {"supplier party",
       LedgerCommand(SaveParty{"p", supplier}),
       {LocalRole::owner, LocalRole::manager},
       "save suppliers"},
      {"customer payment",
       LedgerCommand(RecordPayment{.key = "p", .kind = PartyKind::customer}),
       {LocalRole::owner, LocalRole::manager, LocalRole::cashier},
       "record customer payments"},
      {"supplier payment",
       LedgerCommand(RecordPayment{.key = "p", .kind = PartyKind::supplier}),
       {LocalRole::owner, LocalRole::manager},
       "record supplier payments"},
      {"expense", LedgerCommand(RecordOperatingExpense{}), {LocalRole::owner, LocalRole::manager}, "record expenses"},
      {"return", LedgerCommand(ProcessReturn{}), {LocalRole::owner, LocalRole::manager}, "record returns"},
      {"reminder status",
       LedgerCommand(SetReminderStatus{}),
       {LocalRole::owner, LocalRole::manager, LocalRole::cashier},
       "update payment reminders"},
  };
  for (const auto& c : cases) {
    for (LocalRole role :
         {LocalRole::owner, LocalRole::manager, LocalRole::cashier, LocalRole::inventoryOperator, LocalRole::viewer}) {
      const bool allowed = c.allowed.contains(role);
      EXPECT_EQ(mayRun(role, c.command), allowed) << c.name << " " << toString(role).toStdString();
      if (allowed) continue;
      // The same refusal in two wordings: authorize gives the general sentence, authorizeMember
      // names the act from the table's last column. A new command needs its own wording there.
      expectRefusal([&] { authorize(role, c.command); }, "permission", kPermission);
      expectRefusal([&] { authorizeMember(role, c.command); }, "permission", roleRefusal(c.refused));
    }
  }
  // The two functions are not inverses. toString puts the type's name in front, while
  // localRoleByName takes the bare name and minds upper and lower case, so the output of the one
  // cannot be fed to the other.
  EXPECT_EQ(toString(LocalRole::inventoryOperator), "LocalRole.inventoryOperator");
  EXPECT_EQ(localRoleByName("cashier"), LocalRole::cashier);
  EXPECT_EQ(localRoleByName("Cashier"), std::nullopt);
}

TEST_F(WorkspaceWriteTransactionTest, AuthorizedWriteIsJournalledOnce) {
  seedPharmacy(path());
  const auto grant = owner();
  QStringList guarded;
  WorkspaceWriteOptions options;
  options.checkHostedWrite = [&guarded](const QString& device) { guarded.append(device); };

  // Must be read before the write: the journalled effects are compared further down with the
  // difference between this state and the stored one.
  const SnapshotPtr before = read();
  const SnapshotPtr stored = write(saleOf(2), grant, std::nullopt, options);
  ASSERT_EQ(stored->sales().size(), 1);
  EXPECT_EQ(stored->batches().first().quantity, 8);
  const QString device = deviceId();
  // An operation id is the device id, a colon and the operation key. The device part keeps equal
  // keys of two devices apart.
  const QString operationId = device + ":sale:k1";
  EXPECT_EQ(grant->checks(), (QList<QStringList>{{"sale.confirm", "actor-1", device, "shop-a"}}));
  // One write calls the hook two times, each time with the device id. Keeping the calls in a list
  // makes a dropped or an added one show.
  EXPECT_EQ(guarded, (QStringList{device, device}));

  Inspector db(path());
  EXPECT_EQ(db.texts("SELECT id || '|' || type || '|' || created_at || '|' || actor_id || '|' || device_id "
                     "FROM local_operation"),
            QStringList{operationId + "|sale.confirm|2026-11-10T06:00:00.000Z|actor-1|" + device});
  // Encoding an equal command afresh has to give the journalled fingerprint. It therefore depends
  // on the command's content alone and not on time, device or actor; recognising a replay rests on
  // this.
  const Json envelope = wire::encodeLocalCommand(saleOf(2));
  EXPECT_EQ(db.text("SELECT fingerprint FROM local_operation"), wire::localCommandFingerprint(envelope));
  const Json payload = Json::parse(db.text("SELECT payload FROM local_operation").toStdString());
  std::vector<std::string> members;
  for (auto member = payload.begin(); member != payload.end(); ++member) members.push_back(member.key());
  // The order of the members is part of the expectation, since iteration yields them as they were
  // written. Neither syncContext nor projectionAuthority appears, because this write had no
  // registry and was not confirmed by a server.
  EXPECT_EQ(members, (std::vector<std::string>{"contractVersion", "type", "payload", "occurredAt", "operationId",
                                               "shopId", "actorId", "shopLocalDate", "timezone", "recordEffects"}));
  EXPECT_EQ(payload["payload"], envelope["payload"]);
  EXPECT_EQ(payload["occurredAt"], "2026-11-10T06:00:00.000Z");
  EXPECT_EQ(payload["operationId"], operationId.toStdString());
  EXPECT_EQ(payload["shopLocalDate"], "2026-11-10");
  EXPECT_EQ(payload["recordEffects"], changedRecordEffects(*before, *stored));
  EXPECT_FALSE(payload["recordEffects"].empty());
  // The end of the row is three columns run together: base version 0, retry count 0 and "-" for an
  // attempt time that is null, giving "00-".
  EXPECT_EQ(db.texts("SELECT operation_id || '|' || shop_id || '|' || device_id || '|' || state || '|' || "
                     "last_error || '|' || base_version || retry_count || ifnull(next_attempt_at,'-') FROM outbox"),
            QStringList{operationId + "|shop-a|" + device +
                        "|blocked|LEGACY_BASELINE_REQUIRES_EXPLICIT_MIGRATION: records retained; no cloud baseline "
                        "inferred.|00-"});
  EXPECT_EQ(db.texts("SELECT operation_id || '|' || event_at || '|' || actor_id || '|' || device_id || '|' || "
                     "action FROM audit"),
            QStringList{operationId + "|2026-11-10T06:00:00.000Z|actor-1|" + device + "|sale.confirm"});
  // Journalled without a sync context, which the workspace remembers.
  EXPECT_EQ(db.text("SELECT value FROM metadata WHERE key='journalWithoutSyncContext'"), "true");

  // The stored records are the ones returned.
  const SnapshotPtr again = read();
  // Compared in both directions, so that a record held by only one of the two snapshots cannot
  // slip through.
  EXPECT_TRUE(changedRecordEffects(*stored, *again).empty());
  EXPECT_TRUE(changedRecordEffects(*again, *stored).empty());
}

TEST_F(WorkspaceWriteTransactionTest, ReplayReturnsTheCurrentStateAndOtherContentIsRefused) {
  seedPharmacy(path());
  write(saleOf(2), owner());
  // This step tells the two possible answers to a replay apart. After the sale the batch held 8,
  // after the adjustment 7; the replay must give 7, the state of now, without selling again.
  write(AdjustStockCommand{"a1", "b1", -1, "Damaged", true}, owner());

  const SnapshotPtr replayed = write(saleOf(2), owner());
  EXPECT_EQ(replayed->sales().size(), 1);
  EXPECT_EQ(replayed->batches().first().quantity, 7);
  EXPECT_EQ(journalRows(), 2);

  // Same key k1 but another quantity, so the fingerprint differs. The key counts as taken and
  // neither the journal nor the stock moves.
  expectRefusal([&] { write(saleOf(3), owner()); }, "idempotencyKey",
                "Operation identity was used with a different payload.");
  EXPECT_EQ(journalRows(), 2);
  EXPECT_EQ(read()->batches().first().quantity, 7);
}

// An edit carries no key of its own to be recognised by. Sending the same one twice therefore
// gives two journal rows with different ids, where a repeated sale would give one.
TEST_F(WorkspaceWriteTransactionTest, MedicineEditsAreNewOperationsEveryTime) {
  seedPharmacy(path());
  const EditMedicineCommand edit{
      "m1", MedicineDraft{.name = "Paracetamol 500", .currentSellingPriceMinor = 120, .lowStockThreshold = 5}};
  write(edit, owner());
  const SnapshotPtr stored = write(edit, owner());
  EXPECT_EQ(stored->medicines().first().name, "Paracetamol 500");
  EXPECT_EQ(journalRows(), 2);
  const QStringList ids = Inspector(path()).texts("SELECT id FROM local_operation");
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(WorkspaceWriteTransactionTest, OperationKeyIsLimitedTo500Characters) {
  seedPharmacy(path());
  // One character over the limit, and a key of blanks only. The key passed here takes the place of
  // the sale's own k1.
  for (const QString& key : {QString(501, QLatin1Char('k')), QStringLiteral("  ")}) {
    expectError<ArgumentError>([&] { write(saleOf(1), owner(), key); }, "Invalid operation identity.");
  }
  write(saleOf(1), owner(), QString(500, QLatin1Char('k')));
  // The limit applies to the key and not to the whole id: 36 characters of device id, the colon
  // and 500 of key make 537.
  EXPECT_EQ(Inspector(path()).text("SELECT length(id) FROM local_operation"),
            QString::number(deviceId().size() + 1 + 500));
}

TEST_F(WorkspaceWriteTransactionTest, CashierPaysCustomersButNotSuppliers) {
  seedPharmacy(path());
  // Paid with 0 on purpose, as saleOf otherwise settles the sale in full. Two pieces at 100 leave
  // 200 owing, of which the customer's payment of 50 below can be taken.
  write(saleOf(2, "k1", 0), owner());
  const auto cashier = std::make_shared<GrantDouble>("cashier");

  expectRefusal(
      [&] {
        write(LedgerCommand(RecordPayment{"pay-s", QStringLiteral("s1"), std::nullopt, PartyKind::supplier, 50}),
              cashier);
      },
      "permission", roleRefusal("record supplier payments"));
  const SnapshotPtr paid = write(
      LedgerCommand(RecordPayment{"pay-c", QStringLiteral("c1"), std::nullopt, PartyKind::customer, 50}), cashier);
  EXPECT_EQ(paid->ledger().payments().size(), 1);
  EXPECT_EQ(paid->sales().first().paidMinor, 50);
  // The sale and the customer's payment. The refused supplier payment has left no row.
  EXPECT_EQ(journalRows(), 2);
}

// Three failures at different points: the grant's own check throws, the grant names a role that
// does not exist, and a known role lacks the right. Each arrives as its own kind of error, so
// callers can tell them apart.
TEST_F(WorkspaceWriteTransactionTest, AuthorizationFailuresWriteNothing) {
  seedPharmacy(path());
  const auto denied = owner();
  denied->deny("expired");
  // Caught by hand because the code is what matters here; expectError compares only the message.
  try {
    write(saleOf(1), denied);
    ADD_FAILURE() << "expired grant wrote";
  } catch (const OfflineGrantException& error) {
    EXPECT_EQ(error.code(), "expired");
  }
  expectError<ArgumentError>([&] { write(saleOf(1), std::make_shared<GrantDouble>("auditor")); },
                             "Unknown local workspace role.");
  expectRefusal([&] { write(saleOf(1), std::make_shared<GrantDouble>("viewer")); }, "permission",
                roleRefusal("record sales"));
  EXPECT_EQ(journalRows(), 0);
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM sale"), 0);
}

TEST_F(WorkspaceWriteTransactionTest, BrokenRelationshipsAreRefusedWithOurSentence) {
  seedPharmacy(path());
  // A journal row must name a device of the workspace.
  LocalDatabase::open(path()).setMetadata("deviceId", "ghost");
  // No device row is called ghost, so the journal row breaks a relationship. The sale and the
  // stock change belong to the same transaction and must go back with it, as the counts below
  // show.
  expectError<StateError>([&] { write(saleOf(1), owner()); }, "Candidate violates database relationships.");
  Inspector db(path());
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM sale"), 0);
  EXPECT_EQ(db.count("SELECT json_extract(body,'$.quantity') FROM batch"), 10);
}

TEST_F(WorkspaceWriteTransactionTest, CapturedSyncContextIsJournalled) {
  seedPharmacy(path());
  WorkspaceWriteOptions options;
  // The factory is handed the transaction's own database. What the registry writes there is kept
  // or undone together with the operation.
  options.replicaRegistry = [](LocalDatabase& database) { return std::make_unique<RecordingRegistry>(database); };
  write(saleOf(1), owner(), std::nullopt, options);

  Inspector db(path());
  const Json payload = Json::parse(db.text("SELECT payload FROM local_operation").toStdString());
  // The registry sees the effects the operation journals.
  EXPECT_EQ(payload["syncContext"], (Json{{"deviceId", "d"},
                                          {"type", "sale.confirm"},
                                          {"payloadKey", "k1"},
                                          {"effects", payload["recordEffects"].size()}}));
  // The outbox note depends on whether a context was captured; the write without one is marked as
  // needing a migration instead.
  EXPECT_EQ(db.text("SELECT last_error FROM outbox"),
            "V2_TRANSLATION_AVAILABLE: production activation and authorization gates remain in force.");
  EXPECT_EQ(db.count("SELECT count(*) FROM sync_entity"), 1);
  EXPECT_EQ(db.count("SELECT count(*) FROM metadata WHERE key='journalWithoutSyncContext'"), 0);
}

// A translator is tried even on a write that no server has confirmed, provided a sync context was
// captured. An operation the server could not take is thus refused while the user is still saving
// it, and not later in the outbox.
TEST_F(WorkspaceWriteTransactionTest, HostedPlainWriteThatCannotBeTranslatedIsRefusedWhenSaved) {
  seedPharmacy(path());
  auto translator = std::make_shared<TranslatorDouble>();
  translator->refusal = UnsupportedSyncOperation("invoiceLogoPolicyUnavailable", "Blocked by server policy.");
  WorkspaceWriteOptions options;
  options.translator = translator;
  options.replicaRegistry = [](LocalDatabase& database) { return std::make_unique<RecordingRegistry>(database); };
  expectRefusal([&] { write(saleOf(1), owner(), std::nullopt, options); }, "confirmation", "Blocked by server policy.");
  Inspector db(path());
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM sale"), 0);
  // The registry had already inserted its row during the capture, so a count of 0 shows that the
  // refusal undoes that as well.
  EXPECT_EQ(db.count("SELECT count(*) FROM sync_entity"), 0);

  // Without a captured context (no sync baseline) nothing is translated.
  options.replicaRegistry = [](LocalDatabase&) { return std::unique_ptr<LedgerReplicaRegistry>(); };
  // The translator would still refuse, so success means it was not asked. The key k1 is free again
  // because the refused write left no journal row.
  EXPECT_EQ(write(saleOf(1), owner(), std::nullopt, options)->sales().size(), 1);
  EXPECT_EQ(journalRows(), 1);
}

TEST_F(WorkspaceWriteTransactionTest, ServerConfirmedWriteJournalsWithoutStoringRecords) {
  seedPharmacy(path());
  // Server confirmation is accepted only in a workspace whose bootstrap is marked ready; without
  // this row the write would be refused before the translator matters.
  LocalDatabase::open(path()).connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
  auto translator = std::make_shared<TranslatorDouble>();
  WorkspaceWriteOptions options;
  options.serverConfirmed = true;
  options.translator = translator;
  options.replicaRegistry = [](LocalDatabase& database) { return std::make_unique<RecordingRegistry>(database); };
  // The grant's type differs from the sale on purpose. Only so can the check below show that the
  // type comes from the grant and not from the command.
  const auto grant = std::make_shared<GrantDouble>("owner", "expense.record");

  translator->refusal = UnsupportedSyncOperation("missingSyncContext", "No sync context was captured.");
  expectRefusal([&] { write(saleOf(2), grant, "sale:k1", options); }, "confirmation", "No sync context was captured.");
  EXPECT_EQ(journalRows(), 0);

  // The options share this translator object, so clearing the refusal here changes the next write
  // without building new options.
  translator->refusal.reset();
  const SnapshotPtr returned = write(saleOf(2), grant, "sale:k1", options);
  // The caller gets the state without the sale, because the records are left to the server and
  // only the operation is journalled.
  EXPECT_TRUE(returned->sales().isEmpty());
  // The hosted way checks the type it was authorized for.
  EXPECT_EQ(grant->checks().last().first(), "expense.record");

  Inspector db(path());
  EXPECT_EQ(db.count("SELECT count(*) FROM sale"), 0);
  EXPECT_EQ(db.count("SELECT json_extract(body,'$.quantity') FROM batch"), 10);
  // A row the registry inserts while capturing must not stay, although the journal row of the same
  // write does.
  EXPECT_EQ(db.count("SELECT count(*) FROM sync_entity"), 0);
  const Json payload = Json::parse(db.text("SELECT payload FROM local_operation").toStdString());
  EXPECT_EQ(payload["projectionAuthority"], "server");
  // The effects are still worked out and journalled, even though the batch itself keeps its 10.
  EXPECT_EQ(payload["recordEffects"][0]["collection"], "batches");
  EXPECT_EQ(db.text("SELECT state FROM outbox"), "blocked");
}

TEST_F(WorkspaceWriteTransactionTest, ServerConfirmationNeedsAReadyBootstrapAndAnAuthorization) {
  seedPharmacy(path());
  WorkspaceWriteOptions options;
  options.serverConfirmed = true;
  options.translator = std::make_shared<TranslatorDouble>();
  const QString refusal = "Hosted confirmation requires a bootstrapped, authorized workspace.";
  expectError<StateError>([&] { write(saleOf(1), owner(), std::nullopt, options); }, refusal);

  // A manager's own role is enough for a plain write, but not here: confirmation demands a grant.
  // The options still hold none, since the write helper filled in only its copy.
  LocalWorkspace manager = shopA();
  manager.role = LocalRole::manager;
  LocalDatabase::open(path()).connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
  expectError<StateError>(
      [&] { WorkspaceWriteTransaction::execute(path(), manager, workspaceNow(), saleOf(1), std::nullopt, options); },
      refusal);
  EXPECT_EQ(journalRows(), 0);
}

TEST_F(WorkspaceWriteTransactionTest, DraftIsSavedInsteadOfRunning) {
  seedPharmacy(path());
  WorkspaceWriteOptions options;
  options.draftOnly = true;
  const SnapshotPtr returned = write(saleOf(2), owner(), "sale:k1", options);
  EXPECT_TRUE(returned->sales().isEmpty());
  // Another quantity under the same key replaces the draft. For a journalled operation this would
  // be refused; a draft is not yet an operation and may change until it is run.
  write(saleOf(3), owner(), "sale:k1", options);

  Inspector db(path());
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 0);
  EXPECT_EQ(db.texts("SELECT id || '|' || actor_id || '|' || saved_at FROM hosted_sale_draft"),
            QStringList{"sale:k1|actor-1|2026-11-10T06:00:00.000Z"});
  EXPECT_EQ(db.text("SELECT envelope FROM hosted_sale_draft"),
            QString::fromStdString(wire::localCommandJsonText(wire::encodeLocalCommand(saleOf(3)))));
}

TEST_F(WorkspaceWriteTransactionTest, ATextHoldingANulIsRefusedWithItsSentenceAndNothingIsStored) {
  seedPharmacy(path());
  LocalDatabase::open(path()).connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
  const SnapshotPtr before = read();
  CreateSaleCommand pasted = saleOf(1);
  pasted.customer = QStringLiteral("As") + QChar(u'\0') + QStringLiteral("ha");
  const QString sentence = QStringLiteral("The customer's name may not contain a NUL character.");

  WorkspaceWriteOptions draft;
  draft.draftOnly = true;
  WorkspaceWriteOptions confirmed;
  confirmed.serverConfirmed = true;
  confirmed.translator = std::make_shared<TranslatorDouble>();
  confirmed.replicaRegistry = [](LocalDatabase& database) { return std::make_unique<RecordingRegistry>(database); };
  // The ways store the command's text in different places: records and journal, the draft table,
  // or the journal alone. Each must refuse the NUL by itself, before anything reaches the file.
  const struct {
    const char* way;
    WorkspaceWriteOptions options;
    std::optional<QString> key;
  } ways[] = {{"a local write", {}, std::nullopt},
              {"a hosted sale draft", draft, QStringLiteral("sale:k1")},
              {"a server-confirmed write", confirmed, QStringLiteral("sale:k1")}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    expectRefusal([&] { write(pasted, owner(), way.key, way.options); }, "customer", sentence);
  }
  RegisterMedicineCommand medicine = zincRegistration();
  medicine.medicine.notes = QStringLiteral("Pasted") + QChar(u'\0');
  // Medicine commands report through another exception, which maps the path of each faulty field
  // to its sentence, so expectRefusal does not fit.
  try {
    write(medicine, owner());
    ADD_FAILURE() << "not refused";
  } catch (const MedicineValidationException& refusal) {
    EXPECT_EQ(refusal.errors(), (StringMap{{"medicine.notes", "The notes may not contain a NUL character."}}));
  }

  Inspector db(path());
  EXPECT_EQ(journalRows(), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM hosted_sale_draft"), 0);
  const SnapshotPtr after = read();
  EXPECT_TRUE(changedRecordEffects(*before, *after).empty());
  // Without the NUL the same sale is taken.
  EXPECT_EQ(write(saleOf(1), owner())->sales().size(), 1);
}

// What `work` answers in another process run by a user whom a folder's mode
// stops: `nobody` when the tests run as root, whom no mode stops.
std::string answerOfAUserWhoCannotWrite(const std::function<std::string()>& work) {
  // Looked up before the other process starts, which inherits the result in its copy of the
  // memory.
  const passwd* nobody = ::getpwnam("nobody");
  int channel[2];
  if (nobody == nullptr || ::pipe(channel) != 0) return "no user or no pipe for the other process";
  // The other process shares no variables with this one, so the answer comes back through the
  // pipe. It is read only after that process has ended, and must therefore be short enough for the
  // pipe's buffer; a longer one would leave the writer waiting for a reader.
  const int status = inAnotherProcess([&] {
    ::close(channel[0]);
    // The group has to change first: once the user id is no longer root's, the process may not
    // change its group. Tests not run as root skip this and keep their own user, whom the folder's
    // mode stops already.
    if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(4);
    const std::string answer = work();
    if (::write(channel[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) ::_exit(5);
  });
  ::close(channel[1]);
  std::string answer;
  std::array<char, 4096> buffer{};
  // Ends when read returns 0, which happens only once no process holds the write end; that is why
  // this process closes its own copy first.
  for (ssize_t count = 0; (count = ::read(channel[0], buffer.data(), buffer.size())) > 0;)
    answer.append(buffer.data(), count);
  ::close(channel[0]);
  // Shows the raw wait status and not the exit code. On Linux, exit code 4, a failed change of
  // user, reads as 1024, and code 5, an incomplete write, as 1280.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the other process ended with " + std::to_string(status);
  return answer;
}

// SQLite makes a log beside a workspace it opens to write, or reads in WAL
// mode: in a folder where it cannot, the file is read as it stands, and
// what would first have to change it is named.
TEST_F(WorkspaceWriteTransactionTest, AWorkspaceInAFolderThatCannotBeWrittenIsReadAsItStands) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // As a program that ends before it takes its log into the file.
  const auto leaveALog = [&](bool readOnly) {
    seedPharmacy(path());
    // Lets go of the connections this process keeps. One still open would be carried into the new
    // process, and its closing could take the log into the file.
    WorkspaceSnapshotCache::instance().clear();
    inAnotherProcess([&] {
      sqlite::Connection connection = sqlite::Connection::open(path());
      // Without automatic checkpoints the insert stays in the log. The process then leaves through
      // _exit, which runs no destructors, so the connection is not closed in the orderly way that
      // would empty and delete the log.
      connection.exec("PRAGMA wal_autocheckpoint = 0");
      connection.exec("INSERT INTO metadata(key, value) VALUES('left', 'in the log')");
      ::_exit(0);
    });
    if (!readOnly) return;
    // Takes away the right to write the two log files, which makes this case differ from the one
    // before it, where the other user can go on using them.
    for (const char* suffix : {"-wal", "-shm"})
      ::chmod(QFile::encodeName(path() + QLatin1String(suffix)).constData(), 0444);
  };
  // Starts with "unwritable; " because the other process puts its finding about the folder in
  // front. No stock figure follows, as this failure comes from the read.
  const auto refusal = [&](const char* change) {
    return "unwritable; The workspace " + path().toStdString() + " cannot be shown: it must first " + change +
           ", and CARVELO cannot write in its folder.";
  };
  // Each answer strings together what the other user meets: the state of the folder, the result of
  // a read and the result of a write. With a usable log left behind even the write succeeds,
  // because SQLite finds its log files in place and has to create nothing in the folder.
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string answer;
  } cases[] = {
      {"set up on this device", [&] { seedPharmacy(path()); },
       "unwritable; 10 in stock; The workspace file or its folder cannot be written."},
      {"never set up here", [&] { LocalDatabase::open(path()); }, refusal("be set up on this device")},
      {"of an older version",
       [&] {
         seedPharmacy(path());
         WorkspaceSnapshotCache::instance().clear();
         // Sets the schema version back, so that opening the file calls for an upgrade. That is a
         // change to the file, and hence the read is refused too.
         sqlite::Connection::open(path()).exec("PRAGMA user_version = 8");
       },
       refusal("be updated for this version")},
      {"with a log left behind", [&] { leaveALog(false); }, "unwritable; 10 in stock; written"},
      {"with a log it cannot write", [&] { leaveALog(true); }, refusal("take in the changes held in its log files")},
      {"missing", [] {}, refusal("be created")},
  };
  const QByteArray folder = QFile::encodeName(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, including logs made read-only. Some of the files may not
    // exist, so the results are ignored.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + QLatin1String(suffix));
    c.prepare();
    // This process's connections close, as a program's do when it ends.
    WorkspaceSnapshotCache::instance().clear();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      // Only the folder stops the other user: the files are theirs.
      (void)::chown(QFile::encodeName(path() + QLatin1String(suffix)).constData(), nobody->pw_uid, nobody->pw_gid);
    }
    // Everyone may enter and read, nobody but root may create. The other user needs the first part
    // as well, since QTemporaryDir makes its folder for the owner alone.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    const std::string answer = answerOfAUserWhoCannotWrite([&] {
      std::string answer = isInUnwritableFolder(path()) ? "unwritable; " : "writable; ";
      try {
        // Read before write, so that the text shows how far the call got. If the read throws,
        // nothing is added and the answer still ends with "unwritable; ".
        answer += std::to_string(read()->batches().first().quantity) + " in stock";
        write(saleOf(2), owner());
        return answer + "; written";
      } catch (const std::exception& error) {
        // Catching here turns a failure into text that can cross the pipe. The separator is added
        // only when the read had succeeded: "10 in stock" becomes "10 in stock; The workspace file
        // or its folder cannot be written.", while a failed read already has its "; " from the
        // prefix.
        return answer + (answer.ends_with("stock") ? "; " : "") + error.what();
      }
    });
    // Put back before the answers are compared, so that the next case can remove and create files
    // and the directory can be deleted at the end.
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_FALSE(isInUnwritableFolder(path()));
  // A folder that does not exist is not reported as unwritable; only one that is there and refuses
  // writing counts.
  EXPECT_FALSE(isInUnwritableFolder(dir.filePath(QStringLiteral("missing/operational.sqlite"))));
}

}  // namespace workspace_write_transaction_test
