/*
 * Checks how commands journalled for the service become a list of confirmations with state, title
 * and reason. Small tables first pin the mappings from outbox state, acknowledgment and command.
 * The fixture then seeds a replica database, journals commands at chosen minutes, settles them
 * with a verdict and reads the list back as text rows. State passes between these helpers through
 * the database file. Rows are expected newest first, so the minutes given to the commands decide
 * their order.
 */
#include "data/local/hosted_confirmation_states.h"

#include "data/local/hosted_sync_double.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace carvelo;
using namespace carvelo::testing;

namespace hosted_confirmation_states_test {

TEST(HostedConfirmationStates, FollowTheOutboxAndTheEcho) {
  // Coming back matters for accepted operations alone: pending with an echo stays pending, and
  // rejected with one stays rejected. Blocked counts as pending and conflict as rejected.
  const struct {
    const char* outbox;
    bool cameBack;
    ConfirmationState state;
  } cases[] = {
      {"blocked", false, ConfirmationState::pending},   {"pending", true, ConfirmationState::pending},
      {"accepted", false, ConfirmationState::pending},  {"accepted", true, ConfirmationState::confirmed},
      {"conflict", false, ConfirmationState::rejected}, {"rejected", true, ConfirmationState::rejected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirmationStateOf(QString::fromLatin1(c.outbox), c.cameBack), c.state) << c.outbox << c.cameBack;
  }
}

TEST(HostedConfirmationStates, RejectionCodeIsATextConflictCodeOnly) {
  // A number, a missing code, a JSON array and no acknowledgment at all give no code instead of an
  // error.
  const struct {
    std::optional<QString> acknowledgment;
    std::optional<QString> code;
  } cases[] = {
      {R"({"status":"conflict","conflictCode":"STALE_VERSION"})", QStringLiteral("STALE_VERSION")},
      {R"({"status":"conflict","conflictCode":7})", std::nullopt},
      {R"({"status":"conflict"})", std::nullopt},
      {R"([1])", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rejectionCodeOf(c.acknowledgment), c.code);
}

TEST(HostedConfirmationStates, TitlesNameTheCommand) {
  // The same payload runs through several types: a sale title takes invoice and customer, a
  // purchase the invoice, a payment neither. expense.record gets the general title even with this
  // payload.
  const Json sale{{"invoice", "INV-7"}, {"customer", "Asha"}};
  const struct {
    const char* type;
    Json payload;
    const char* title;
  } cases[] = {
      {"sale.confirm", sale, "Sale INV-7 · Asha"},
      {"purchase.confirm", sale, "Purchase INV-7"},
      {"payment.record", sale, "Payment"},
      {"return.record", {}, "Return"},
      {"stock.adjust", {}, "Stock adjustment"},
      {"medicine.register", {}, "New medicine"},
      {"medicine.edit", {}, "Medicine update"},
      {"batch.register", {}, "New batch"},
      {"party.save", {}, "Customer or supplier"},
      {"expense.reverse", {}, "Expense reversal"},
      {"expense.record", sale, "Business transaction"},
  };
  for (const auto& c : cases) {
    // The sale title holds a middle dot, which is outside ASCII, hence fromUtf8 and not
    // fromLatin1.
    EXPECT_EQ(commandTitle(Json{{"contractVersion", 1}, {"type", c.type}, {"payload", c.payload}}),
              QString::fromUtf8(c.title));
  }
}

class HostedConfirmationListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    seedHostedReplica(path());
  }

  QString path() const { return dir.filePath("operational.sqlite"); }

  // Journalled for the service (or kept as a draft) at `minute`.
  void hosted(const LocalCommand& command, int minute, bool draftOnly = false,
              const LocalWorkspace& workspace = shopA()) {
    // The minute becomes the command's time and so fixes its place in the list.
    journalForService(path(), command, DateTime::utc(2026, 11, 10, 6, minute), draftOnly, workspace);
  }

  QStringList listed(const QString& actor = QStringLiteral("actor-1")) {
    // Opened anew for each call, so the rows come from what the file holds by then.
    LocalDatabase database = LocalDatabase::open(path());
    QStringList rows;
    const QString device = *database.metadata(QStringLiteral("deviceId"));
    for (const HostedConfirmation& item : readHostedConfirmations(database, actor, device)) {
      // The device id comes from the database, so it is replaced by "dev" to allow literal rows.
      // Operation ids start with it; draft ids, such as "sale:k5", do not.
      rows.append(QString(item.id).replace(device, QStringLiteral("dev")) + " | " + toName(item.state) + " | " +
                  item.title + " | " + item.reason.value_or(QStringLiteral("-")));
    }
    return rows;
  }

  QTemporaryDir dir;
};

TEST_F(HostedConfirmationListTest, DraftsAndServerOperationsOfTheActorNewestFirst) {
  hosted(saleOf(1, "k1"), 1);
  // settleBlocked is given no operation id, so a verdict is settled right after its command and
  // before the next one is journalled.
  settleBlocked(path(), SyncVerdict::rejected, QStringLiteral("INSUFFICIENT_STOCK"));
  hosted(saleOf(1, "k2"), 2);
  settleBlocked(path(), SyncVerdict::confirmed);
  // A submitted draft is shown as its operation only.
  hosted(saleOf(1, "k3"), 3, true);
  // The same key as the draft gives one row, dev:sale:k3. Accepted but not applied still reads as
  // pending.
  hosted(saleOf(1, "k3"), 3);
  settleBlocked(path(), SyncVerdict::acceptedNotApplied);
  hosted(AdjustStockCommand{"a1", "b1", -1, "Damaged", true}, 4);
  hosted(saleOf(2, "k5"), 5, true);
  // Another actor's work and a plain write stay out.
  hosted(saleOf(1, "k7"), 7, true, LocalWorkspace{QStringLiteral("shop-a"), QStringLiteral("actor-2")});
  WorkspaceWriteOptions plain;
  plain.authorization = std::make_shared<GrantDouble>("owner");
  // Written for the same workspace as the first sales, so it is not the actor that keeps k8 out:
  // this write is not journalled for the service.
  WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), saleOf(1, "k8"), std::nullopt, plain);

  EXPECT_EQ(listed(), (QStringList{
                          "sale:k5 | draft | Sale INV-k5 · Asha | -",
                          "dev:adjust:a1 | pending | Stock adjustment | -",
                          "dev:sale:k3 | pending | Sale INV-k3 · Asha | -",
                          "dev:sale:k2 | confirmed | Sale INV-k2 · Asha | -",
                          "dev:sale:k1 | rejected | Sale INV-k1 · Asha | INSUFFICIENT_STOCK",
                      }));
  // The same database read for actor-2 shows the k7 draft and none of the others.
  EXPECT_EQ(listed(QStringLiteral("actor-2")), QStringList{"sale:k7 | draft | Sale INV-k7 · Asha | -"});
}

TEST_F(HostedConfirmationListTest, DraftsStandAmongOperationsByTheirTimeAndBeforeOneOfTheSameTime) {
  hosted(saleOf(1, "o1"), 1);
  hosted(saleOf(1, "d2"), 2, true);
  hosted(saleOf(1, "o3"), 3);
  // Journalled after o3 for the same minute, and the draft must still be listed first of the two.
  // d2 falls between o1 and o3 by its time, so drafts are not gathered at the top.
  hosted(saleOf(1, "d3"), 3, true);

  EXPECT_EQ(listed(), (QStringList{
                          "sale:d3 | draft | Sale INV-d3 · Asha | -",
                          "dev:sale:o3 | pending | Sale INV-o3 · Asha | -",
                          "sale:d2 | draft | Sale INV-d2 · Asha | -",
                          "dev:sale:o1 | pending | Sale INV-o1 · Asha | -",
                      }));
}

// As the sync records them: a receipt's cursor is its journal entry's, and
// the inbox holds every entry up to its checkpoint. A part at or below the
// checkpoint has come back; one above it has not.
TEST_F(HostedConfirmationListTest, AcceptedOperationsAreConfirmedOnceTheInboxPassedTheirCursor) {
  hosted(saleOf(1, "k1"), 1);
  hosted(saleOf(1, "k2"), 2);
  {
    LocalDatabase database = LocalDatabase::open(path());
    auto& connection = database.connection();
    // Gives each outbox entry one wire part whose cursor is its local_sequence. The expected rows
    // rely on k1 getting 1 and k2 getting 2.
    connection.exec(
        "INSERT INTO wire_outbox(sequence,wire_id,local_operation_id,part_index,part_count,operation,state,cursor) "
        "SELECT local_sequence,'wire-'||local_sequence,operation_id,0,1,'{}','accepted',local_sequence FROM outbox");
    connection.exec("UPDATE outbox SET state='accepted'");
    connection.exec("INSERT INTO inbox VALUES('wire-1',1,'{}','2026-11-10T06:00:01.000Z')");
    // With the checkpoint at 1, k1 with cursor 1 has come back and is confirmed. k2 with cursor 2
    // stays pending, although its outbox entry says accepted just the same.
    connection.exec("UPDATE sync_checkpoint SET cursor=1");
  }
  EXPECT_EQ(listed(), (QStringList{
                          "dev:sale:k2 | pending | Sale INV-k2 · Asha | -",
                          "dev:sale:k1 | confirmed | Sale INV-k1 · Asha | -",
                      }));
}

TEST_F(HostedConfirmationListTest, OneOperationStateIsReadByItsId) {
  hosted(saleOf(1, "k1"), 1);
  LocalDatabase database = LocalDatabase::open(path());
  const QString id = *database.metadata(QStringLiteral("deviceId")) + QStringLiteral(":sale:k1");
  EXPECT_EQ(readConfirmation(database, id).state, ConfirmationState::pending);
  // The database stays open across the settlement, so the second read must see the new state and
  // not repeat the earlier answer.
  settleBlocked(path(), SyncVerdict::confirmed);
  const OperationConfirmation confirmed = readConfirmation(database, id);
  EXPECT_EQ(confirmed.state, ConfirmationState::confirmed);
  EXPECT_FALSE(confirmed.cause);
  // An unknown id is an error and is not reported as a pending operation.
  expectError<StateError>([&] { readConfirmation(database, QStringLiteral("dev:none")); },
                          QStringLiteral("The operation has no outbox entry."));
}

// A sale is made under a provisional reference; once the service confirmed
// it, the list names it by the number the service issued, noted once.
TEST_F(HostedConfirmationListTest, AConfirmedSaleIsListedUnderItsIssuedNumber) {
  hosted(saleOf(1, "k1"), 1);
  settleBlocked(path(), SyncVerdict::rejected, QStringLiteral("insufficientStock"));
  hosted(saleOf(1, "k2"), 2);
  settleBlocked(path(), SyncVerdict::confirmed);
  hosted(saleOf(1, "k3"), 3);
  // The sale's record comes second, after a sale line with an empty record, so the number has to
  // be found by collection name and not by position.
  const auto issued = [](const char* number) {
    return Json{{"effects",
                 {{{"collection", "saleLines"}, {"record", Json::object()}},
                  {{"collection", "sales"}, {"record", {{"invoiceNumber", number}}}}}}};
  };
  {
    LocalDatabase database = LocalDatabase::open(path());
    ensureServerOperationIndex(database);
    const QString device = *database.metadata(QStringLiteral("deviceId"));
    noteIssuedReference(database, device + QStringLiteral(":sale:k2"), issued("INV-2026/27-000003"));
    // An echo settled again keeps the first number; one without a sale notes nothing.
    noteIssuedReference(database, device + QStringLiteral(":sale:k2"), issued("INV-2026/27-000009"));
    // Without effects k3 keeps its provisional title, as does the rejected k1, for which no number
    // is noted.
    noteIssuedReference(database, device + QStringLiteral(":sale:k3"), Json{{"effects", Json::array()}});
  }
  EXPECT_EQ(listed(), (QStringList{
                          "dev:sale:k3 | pending | Sale INV-k3 · Asha | -",
                          "dev:sale:k2 | confirmed | Sale INV-2026/27-000003 · Asha | -",
                          "dev:sale:k1 | rejected | Sale INV-k1 · Asha | insufficientStock",
                      }));
}

// The index lies outside the numbered schema: the file keeps its version
// and its backups keep passing the restore check.
TEST_F(HostedConfirmationListTest, TheListingIndexKeepsTheSchemaVersion) {
  {
    LocalDatabase database = LocalDatabase::open(path());
    ensureServerOperationIndex(database);
    // Ensuring the index a second time must be harmless; the count below still finds one.
    ensureServerOperationIndex(database);
    // Asks SQLite for its plan without running the query. Column 3 holds the detail text, which
    // names the index used, so the test shows that the planner picks the index and not merely that
    // it exists.
    auto plan = database.connection().prepare(
        "EXPLAIN QUERY PLAN SELECT id FROM local_operation WHERE actor_id='actor-1' AND "
        "json_extract(payload,'$.projectionAuthority')='server' ORDER BY created_at");
    QStringList steps;
    while (plan.step()) steps.append(plan.columnText(3));
    EXPECT_TRUE(steps.join(' ').contains("local_operation_server_actor")) << steps.join(' ').toStdString();
  }
  EXPECT_EQ(Inspector(path()).count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
  EXPECT_EQ(Inspector(path()).count("SELECT count(*) FROM sqlite_schema WHERE name='local_operation_server_actor'"), 1);
  const QString restored = dir.filePath("restored.sqlite");
  // The operational file itself serves as the backup here, index included, and its restored copy
  // must report the same schema version.
  restoreLocalBackup(path(), restored).waitForFinished();
  EXPECT_EQ(Inspector(restored).count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
}

// A refusal for the member's role carries what was refused: the command type, and for a party save or payment
// the kind of party, so that the list can say what the role may not do. Other rejections read no payload.
TEST_F(HostedConfirmationListTest, ARoleRefusalKnowsTheCommandAndItsParty) {
  const Party supplier{QStringLiteral("supplier-1"), QStringLiteral("Himal Traders"), {}, {}, PartyKind::supplier};
  const Party customer{QStringLiteral("customer-1"), QStringLiteral("Bina"), {}, {}, PartyKind::customer};
  hosted(LedgerCommand(SaveParty{QStringLiteral("save-s"), supplier}), 1);
  settleBlocked(path(), SyncVerdict::rejected, QStringLiteral("permissionDenied"));
  hosted(LedgerCommand(SaveParty{QStringLiteral("save-c"), customer}), 3);
  settleBlocked(path(), SyncVerdict::rejected, QStringLiteral("versionMismatch"));
  hosted(saleOf(1, "k4"), 4);
  settleBlocked(path(), SyncVerdict::rejected, QStringLiteral("permissionDenied"));

  LocalDatabase database = LocalDatabase::open(path());
  QStringList rows;
  for (const HostedConfirmation& item :
       readHostedConfirmations(database, QStringLiteral("actor-1"), *database.metadata(QStringLiteral("deviceId")))) {
    rows.append(item.commandType + " | " + item.reason.value_or(QStringLiteral("-")) + " | " +
                (item.refusedParty ? toName(*item.refusedParty) : QStringLiteral("-")));
  }
  // The supplier save was refused for the role and names its party. The customer save failed on a
  // version, so it carries no party. The sale was refused for the role but is neither a party save
  // nor a payment, so it has none either.
  EXPECT_EQ(rows, (QStringList{
                      "sale.confirm | permissionDenied | -",
                      "party.save | versionMismatch | -",
                      "party.save | permissionDenied | supplier",
                  }));

  // One operation's answer, as a dialog waits for it, knows the same.
  const QString device = *database.metadata(QStringLiteral("deviceId"));
  QStringList answers;
  // After the device id, ledger commands carry ":ledger:" in their operation id and sales
  // ":sale:".
  for (const char* key : {":ledger:save-s", ":ledger:save-c", ":sale:k4"}) {
    const OperationConfirmation answer = readConfirmation(database, device + QLatin1String(key));
    ASSERT_EQ(answer.state, ConfirmationState::rejected) << key;
    // A missing cause must stop the test here, since the next statement dereferences it.
    ASSERT_TRUE(answer.cause) << key;
    answers.append(answer.cause->commandType + " | " + answer.cause->code.value_or(QStringLiteral("-")) + " | " +
                   (answer.cause->party ? toName(*answer.cause->party) : QStringLiteral("-")));
  }
  // The same three answers as in the list, but in the order of the keys asked for and not by time.
  EXPECT_EQ(answers, (QStringList{
                         "party.save | permissionDenied | supplier",
                         "party.save | versionMismatch | -",
                         "sale.confirm | permissionDenied | -",
                     }));
}

}  // namespace hosted_confirmation_states_test
