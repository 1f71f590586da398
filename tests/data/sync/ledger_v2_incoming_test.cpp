/*
 * Applies ledger pages to a SQLite replica and checks the rows they leave, or that a refused page
 * leaves nothing behind. Most tests start with receiveStock, which takes cursor 1 and supplies the
 * supplier, medicine and batch that later records refer to, so the next entry must carry cursor 2.
 * Pages expected to apply mostly go through applyPage; refusals go through outcome, which answers
 * the failure as text and an empty string on success. Results are read back with text or
 * Inspector, while state gives a snapshot to compare before and after.
 */
#include "data/sync/ledger_v2_incoming.h"

#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "ledger_pages.h"
#include "replica_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace ledger_v2_incoming_test {

class LedgerV2IncomingTest : public ReplicaFixture {
 protected:
  // The stock arrives as cursor 1, listed last collection first.
  void receiveStock() {
    // An opening balance refers to a batch, a batch to a medicine and a medicine to a supplier.
    // Listing them backwards means the page can apply only if its effects are put in dependency
    // order first.
    std::vector<Json> effects = p::stock();
    std::reverse(effects.begin(), effects.end());
    applyPage(p::page({p::entry(1, effects)}));
  }
};

TEST_F(LedgerV2IncomingTest, RecordsArriveInLocalFormPartiesFirst) {
  // Version 1 of the batch came with the stock, so the page below must send it at version 2. The
  // supplier comes again at version 1, which the replica already holds, and that repeat must not
  // stop the page.
  receiveStock();
  // Reminder and sale before the parties they need: applied parties first.
  applyPage(p::page({p::entry(2, {p::effect("reminders", p::reminder("Contacted")), p::effect("sales", p::sale()),
                                  p::effect("saleLines", p::saleLine()), p::effect("stockMovements", p::saleMovement()),
                                  p::effect("batches", p::batch(7), 2), p::effect("receipts", p::receipt()),
                                  p::effect("parties", p::supplier(), 1)})}));
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "2");
  // The local body prefixes the medicine id with its collection and turns the wire's plain
  // calendar date into midnight UTC. The quantity is the 7 sent with version 2, which is the
  // opening 10 less the 3 sold.
  EXPECT_EQ(text("SELECT json_extract(body,'$.medicineId')||' '||json_extract(body,'$.expiresAt')||' '||"
                 "json_extract(body,'$.quantity') FROM batch WHERE id='batch:bat-1'"),
            "medicine:med-1 2027-01-31T00:00:00.000Z 7");
  // Opening balances get a local id from their position, here 0, in place of the wire id ob-1.
  EXPECT_EQ(text("SELECT id FROM opening_stock"), "opening_stock:0");
  // SQLite's json_type gives SQL NULL only where the path does not exist; a JSON null would give
  // the text 'null'. The query therefore proves that both members were left out of the stored
  // sale, not merely emptied.
  EXPECT_EQ(text("SELECT json_type(body,'$.customerId') IS NULL AND json_type(body,'$.invoiceKey') IS NULL FROM sale"),
            "1");
  // The customer link that the sale body leaves out is kept here, keyed by the sale's id.
  EXPECT_EQ(text("SELECT value FROM ledger_map WHERE kind='saleCustomers' AND key='sale-1'"), "legacy-customer:UmFt");
  EXPECT_EQ(text("SELECT value FROM ledger_map WHERE kind='reminderStatuses' AND key='sale-1'"), "Contacted");
  // No party effect named this customer. Its identity row comes from the sale that refers to it.
  EXPECT_EQ(text("SELECT kind FROM party_identity WHERE id='legacy-customer:UmFt'"), "customer");
  EXPECT_EQ(text("SELECT json_extract(body,'$.name') FROM supplier WHERE id='sup-1'"), "Himal Pharma");
  // The two versions are joined as text, so "22" means accepted 2 and local 2. Equal versions mean
  // that no local change to the batch is waiting.
  EXPECT_EQ(text("SELECT accepted_version||local_version FROM sync_entity WHERE global_id='bat-1'"), "22");
}

TEST_F(LedgerV2IncomingTest, MalformedPagesLeaveTheReplicaAndTheNextGoodPageApplies) {
  receiveStock();
  // Builds a fresh entry on each call, because every case spoils its own copy in place.
  const auto good = [] { return p::entry(2, p::saleOfThree()); };
  // Each failure is matched whole, prefix included: most cases break the format, while the unknown
  // batch is an error about a dependency. The amounts are near misses. The line is 3 units at 250
  // less 50, so 700 is right and 699 is refused; the sale totals 700, so 800 paid is too much. A
  // sale movement must be negative, so a quantity of 3 has the wrong sign.
  const struct {
    const char* name;
    std::function<void(Json&)> spoil;
    std::string failure;
  } cases[] = {
      {"no reviewRequired", [](Json& e) { e.erase("reviewRequired"); },
       "format: Expected an accepted ledger.commit.v2 entry."},
      {"reviewRequired", [](Json& e) { e["reviewRequired"] = true; },
       "format: Expected an accepted ledger.commit.v2 entry."},
      {"sixth acceptance member", [](Json& e) { e["acceptance"]["extra"] = 1; },
       "format: Unexpected or missing ledger schema fields."},
      {"no timezone", [](Json& e) { e["acceptance"].erase("timezone"); },
       "format: Unexpected or missing ledger schema fields."},
      {"other business day", [](Json& e) { e["acceptance"]["businessDate"] = "2026-03-02"; },
       "format: Acceptance timing differs from operation."},
      {"version 0", [](Json& e) { e["effects"][0]["version"] = 0; }, "format: Invalid effect collection/version."},
      {"text version", [](Json& e) { e["effects"][0]["version"] = "1"; }, "format: Invalid effect collection/version."},
      {"line total", [](Json& e) { e["effects"][1]["record"]["totalMinor"] = 699; },
       "format: Invalid canonical line total."},
      {"sale movement adds stock", [](Json& e) { e["effects"][2]["record"]["quantity"] = 3; },
       "format: Invalid stock movement linkage/rate/sign."},
      {"overpaid sale", [](Json& e) { e["effects"][0]["record"]["paidMinor"] = 800; }, "format: Invoice overpayment."},
      {"duplicate effect", [](Json& e) { e["effects"].push_back(e["effects"][0]); },
       "format: Mismatched or duplicate effect identity."},
      {"unknown batch", [](Json& e) { e["effects"][1]["record"]["batchId"] = "bat-9"; },
       "error: Remote dependency batches/bat-9 is unavailable."},
      {"version gap", [](Json& e) { e["effects"][3]["version"] = 3; },
       "format: Ledger effect version gap or conflicting replay."},
      {"cursor past the page", [](Json& e) { e["cursor"] = 3; },
       "format: Non-contiguous journal page; cursor not advanced."},
  };
  // Taken after the stock has arrived, so the comparison also covers the checkpoint's effect on
  // what can apply next: a page that moved it would block the good page at the end.
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json entry = good();
    c.spoil(entry);
    Json page = p::page({entry});
    // Holds the page's own cursor at 2. The case that moves its entry to cursor 3 then disagrees
    // with the page, while the other cases keep a matching cursor and fail for their own reason.
    page["nextCursor"] = 2;
    EXPECT_EQ(outcome(page), c.failure);
    EXPECT_EQ(state(), before);
  }
  // The same cursor and versions as the refused pages now apply, so none of the fourteen refusals
  // used up a cursor or a version.
  EXPECT_EQ(outcome(p::page({good()})), "");
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "2");
}

TEST_F(LedgerV2IncomingTest, AnIdenticalRecordWritesNothingAndAChangedOneKeepsItsPlace) {
  receiveStock();
  // The stored body in another member order, as an older program wrote it.
  withDatabase([](LocalDatabase& database) {
    // Removing the name and setting it again moves it to the end of the object. The values stay
    // equal but the text differs, so a comparison of raw text would wrongly see a change.
    database.connection().exec(
        "UPDATE medicine SET body=json_set(json_remove(body,'$.name'),'$.name',json_extract(body,'$.name')) "
        "WHERE id='medicine:med-1'");
  });
  const QString stored = text("SELECT body FROM medicine");
  // Version 2 carries the same values, so the stored text must stay byte for byte, with the name
  // still last. The version itself is still accepted: without that, version 3 below would be
  // refused as a gap.
  applyPage(p::page({p::entry(2, {p::effect("medicines", p::medicine(), 2)})}));
  EXPECT_EQ(text("SELECT body FROM medicine"), stored);

  Json repriced = p::medicine();
  repriced["currentSellingPriceMinor"] = 300;
  applyPage(p::page({p::entry(3, {p::effect("medicines", repriced, 3)})}));
  // The price changes in a row that keeps ordinal 0, so an update does not move the medicine in
  // the list.
  EXPECT_EQ(text("SELECT ordinal||' '||json_extract(body,'$.currentSellingPriceMinor') FROM medicine"), "0 300");
  // The name is still the last member, which shows that the new price was put into the stored body
  // without rebuilding it in the wire's member order.
  EXPECT_TRUE(text("SELECT body FROM medicine").endsWith(QStringLiteral("\"name\":\"Paracetamol\"}")));
}

TEST_F(LedgerV2IncomingTest, ExpensesTakeTheNextPositionWithTheirLabel) {
  // The service numbers these expenses 7 and 8, while the replica counts its own positions from 0.
  // The reversal comes on the same page as its expense, so it has to find a record accepted two
  // entries or fewer before it.
  applyPage(p::page({p::entry(1, {p::effect("expenses", p::expense("exp-1", 7))}),
                     p::entry(2, {p::effect("expenses", p::expense("exp-2", 8))}),
                     p::entry(3, {p::effect("reversals", p::reversal("exp-2"))})}));
  EXPECT_EQ(Inspector(path()).texts("SELECT id FROM expense ORDER BY ordinal"),
            (QStringList{"expense:0", "expense:1"}));
  // Labels are keyed by local position and join the category and the description. The middle dot
  // is not ASCII, hence fromUtf8.
  EXPECT_EQ(Inspector(path()).texts("SELECT key||'='||value FROM ledger_map WHERE kind='expenseLabels' ORDER BY key"),
            (QStringList{QString::fromUtf8("0=Rent · March"), QString::fromUtf8("1=Rent · March")}));
  // The reversal of exp-2 points at local position 1, not at the service's index 8.
  EXPECT_EQ(text("SELECT json_extract(body,'$.expenseIndex') FROM expense_reversal"), "1");
  // The service's index is kept beside the local position, because a reversal sent out later has
  // to name the expense by that index.
  EXPECT_EQ(text("SELECT server_index FROM sync_entity WHERE global_id='exp-2'"), "8");
}

TEST_F(LedgerV2IncomingTest, StateRefusalsStopThePage) {
  receiveStock();
  // Keeps the supplier's id and changes only its kind. Sent at version 2 it follows the accepted
  // version 1, so the version check passes and the kind is what stops it.
  Json customer = p::supplier();
  customer["kind"] = "customer";
  // Both effects are well formed and fail only against what the replica holds: a party of another
  // kind, and an expense that never arrived.
  const struct {
    const char* name;
    Json effect;
    std::string failure;
  } cases[] = {
      {"party kind", p::effect("parties", customer, 2), "review: Review required: Party kind cannot change."},
      {"unknown expense", p::effect("reversals", p::reversal("exp-9")),
       "format: Reversal expense dependency is unavailable."},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case can use cursor 2 again because a refused page does not advance the checkpoint.
    EXPECT_EQ(outcome(p::page({p::entry(2, {c.effect})})), c.failure);
    EXPECT_EQ(state(), before);
  }
}

TEST_F(LedgerV2IncomingTest, AnOverlapOnABatchRaisesTheReviewAndKeepsNothing) {
  receiveStock();
  withDatabase([](LocalDatabase& database) {
    // Puts the local version at 2 while the accepted one stays at 1, which is how an unaccepted
    // local change to the batch looks. The remote sale also changes that batch, so the two
    // overlap.
    database.connection().exec("UPDATE sync_entity SET local_version=2 WHERE global_id='bat-1'");
  });
  const std::string before = state();
  EXPECT_EQ(outcome(p::page({p::entry(2, p::saleOfThree())})),
            "review: Review required: Remote effect overlaps an unaccepted local transaction.");
  // The sale's own records were new and overlapped nothing, yet they are not kept either: the
  // entry applies whole or not at all.
  EXPECT_EQ(state(), before);
}

// Two devices save from the same version; this one loses the race.
TEST_F(LedgerV2IncomingTest, ARemotePreferenceOrReminderWinsOverAnUnacceptedLocalOne) {
  // The stock and the sale must be there first, because the reminder is about sale-1.
  receiveStock();
  applyPage(p::page({p::entry(2, p::saleOfThree())}));
  // Unlike a batch overlap, which stops the page, these two collections let the remote value win
  // and record the lost local change. The remote builder takes the value as an argument so that
  // the same race can also send a second version.
  const struct {
    const char* name;
    LocalCommand local;
    const char* collection;
    std::function<Json(const char*)> remote;
    const char* mapKind;
    const char* mapKey;
    const char* won;
  } races[] = {
      {"preferences", LedgerCommand{SavePreferences{"prefs-1", StringMap{{"clinic", "Mine"}}}}, "preferences",
       p::preferences, "settings", "clinic", "Theirs"},
      {"reminder", LedgerCommand{SetReminderStatus{"remind-1", "sale-1", "Dismissed"}}, "reminders", p::reminder,
       "reminderStatuses", "sale-1", "Contacted"},
  };
  // The stock and the sale used cursors 1 and 2. Each race then takes two more, 3 and 4 for the
  // preferences, 5 and 6 for the reminder.
  std::int64_t cursor = 2;
  for (const auto& race : races) {
    SCOPED_TRACE(race.name);
    write(race.local);
    // The newest row is the command just written. Its id has to be read back because the
    // conflict's id is built from it.
    const QString operation = text("SELECT id FROM local_operation ORDER BY rowid DESC LIMIT 1");
    applyPage(p::page({p::entry(++cursor, {p::effect(race.collection, race.remote(race.won))})}));
    const QString mapValue = QStringLiteral("SELECT value FROM ledger_map WHERE kind='%1' AND key='%2'");
    EXPECT_EQ(text(mapValue.arg(race.mapKind, race.mapKey)), race.won);
    // Joined as text, "11" means local 1 and accepted 1. The local version is no longer ahead, so
    // the next remote version does not overlap.
    EXPECT_EQ(text(QStringLiteral("SELECT local_version||accepted_version FROM sync_entity WHERE collection='%1'")
                       .arg(race.collection)),
              "11");
    EXPECT_EQ(Inspector(path()).texts("SELECT id||' '||operation_id||' '||code FROM conflict "
                                      "WHERE code='LOCAL_CHANGE_SUPERSEDED' AND operation_id='" +
                                      operation.toUtf8() + "'"),
              QStringList{"superseded:" + operation + " " + operation + " LOCAL_CHANGE_SUPERSEDED"});
    // The details keep both sides, the local operation that lost and the remote effect that
    // replaced it.
    const Json details =
        parseJson(text("SELECT details FROM conflict WHERE id='superseded:" + operation + "'").toStdString());
    EXPECT_EQ(details.at("affectedLocalOperations").at(0).at("operationId"), operation.toStdString());
    EXPECT_EQ(details.at("remoteEffect").at("collection"), race.collection);

    // Syncing goes on: the next remote version applies with no new conflict.
    applyPage(p::page({p::entry(++cursor, {p::effect(race.collection, race.remote("Pending"), 2)})}));
  }
  // One conflict for each race, which also shows that the second remote versions added none.
  EXPECT_EQ(text("SELECT count(*) FROM conflict"), "2");
}

// A replayed record new to the replica gets its row in one write, with its
// acceptance; a row already stored is updated once per accepted version.
TEST_F(LedgerV2IncomingTest, AReplayedNewRecordsRowIsWrittenOnce) {
  // Temporary tables and triggers belong to the SQLite connection that created them. The counts
  // work only while the fixture keeps using that connection for applying pages and for writes().
  withDatabase([](LocalDatabase& database) {
    sqlite::Connection& connection = database.connection();
    connection.exec("CREATE TEMP TABLE registry_writes(kind TEXT NOT NULL)");
    connection.exec(
        "CREATE TEMP TRIGGER registry_inserted AFTER INSERT ON main.sync_entity "
        "BEGIN INSERT INTO registry_writes VALUES('insert'); END");
    // An update trigger fires for each row even when the new values equal the old ones, so a
    // needless second write would show in the count.
    connection.exec(
        "CREATE TEMP TRIGGER registry_updated AFTER UPDATE ON main.sync_entity "
        "BEGIN INSERT INTO registry_writes VALUES('update'); END");
  });
  // Reads the counts and then clears them, so each call reports only the writes made since the one
  // before.
  const auto writes = [this] {
    std::string counted;
    withDatabase([&](LocalDatabase& database) {
      sqlite::Statement read = database.connection().prepare(
          "SELECT (SELECT count(*) FROM registry_writes WHERE kind='insert')||' inserts, '||"
          "(SELECT count(*) FROM registry_writes WHERE kind='update')||' updates'");
      read.step();
      counted = read.columnText(0).toStdString();
      database.connection().exec("DELETE FROM registry_writes");
    });
    return counted;
  };
  receiveStock();
  // The supplier, medicine, batch and opening balance each take one insert. Zero updates means
  // their acceptance was part of that insert.
  EXPECT_EQ(writes(), "4 inserts, 0 updates");
  // The sale's four records and its walk-in customer are new; the batch is not.
  applyPage(p::page({p::entry(2, p::saleOfThree())}));
  EXPECT_EQ(writes(), "5 inserts, 1 updates");
}

// One page registers new records, accepts them, and accepts a later version
// of some within the same page; each row ends with its last acceptance, in
// the order the records were first named.
TEST_F(LedgerV2IncomingTest, ReplayedRegistryRowsHoldTheirLastAcceptanceInTheOrderFirstNamed) {
  Json repriced = p::medicine();
  repriced["currentSellingPriceMinor"] = 300;
  std::vector<Json> stock = p::stock();
  std::reverse(stock.begin(), stock.end());
  // The batch goes from version 1 to 2 between the first two entries, and the medicine between the
  // first and the last, so both are new and changed on one page.
  applyPage(p::page(
      {p::entry(1, stock), p::entry(2, p::saleOfThree()),
       p::entry(3, {p::effect("expenses", p::expense("exp-1", 7)), p::effect("reminders", p::reminder("Contacted"))}),
       p::entry(4, {p::effect("reversals", p::reversal("exp-1")), p::effect("medicines", repriced, 2)})}));
  // The ifnull calls matter: in SQLite, joining text with a NULL makes the whole result NULL, and
  // the row would be lost from the comparison. Ordering by rowid shows the order of insertion.
  const QStringList rows = Inspector(path()).texts(
      "SELECT rowid||' '||collection||' '||local_id||' '||global_id||' '||local_version||' '||accepted_version||' '||"
      "ifnull(server_index,'-')||' '||ifnull(ordinal,'-')||' '||ifnull(accepted_record,'-') FROM sync_entity "
      "ORDER BY rowid");
  // The columns are rowid, collection, local id, global id, local version, accepted version,
  // server index, ordinal and accepted record. The medicine and batch keep rows 2 and 3 though
  // they end at version 2 with their later records. Row 9 is the walk-in customer: the sale names
  // it but no effect delivers it, so its versions are 0 and it has no record. Row 10 holds server
  // index 7 beside local ordinal 0.
  const QStringList expected = {
      R"(1 parties sup-1 sup-1 1 1 - - {"id":"sup-1","name":"Himal Pharma","kind":"supplier","phone":"","address":"","nameKey":"himal pharma"})",
      R"(2 medicines medicine:med-1 med-1 2 2 - - {"id":"med-1","name":"Paracetamol","generic":"","manufacturer":"","category":"","mrpMinor":null,"currentSellingPriceMinor":300,"lowStockThreshold":5,"supplierId":"sup-1","notes":"","nameKey":"paracetamol"})",
      R"(3 batches batch:bat-1 bat-1 2 2 - - {"id":"bat-1","medicineId":"med-1","medicineName":"Paracetamol","batchNumber":"B-1","numberKey":"b-1","manufacturedAt":"2025-01-01","expiresAt":"2027-01-31","quantity":7,"lowStockThreshold":5,"supplierId":"sup-1","purchaseRateMinor":100})",
      R"(4 openingBalances opening_stock:0 ob-1 1 1 - 0 {"id":"ob-1","batchId":"bat-1","date":"2026-01-01","quantity":10,"purchaseRateMinor":100,"reference":"Opening"})",
      R"(5 sales sale-1 sale-1 1 1 - - {"id":"sale-1","invoice":"S-1","invoiceKey":"s-1","date":"2026-03-01","totalMinor":700,"paidMinor":700,"discountMinor":50,"customer":"Ram","customerId":"legacy-customer:UmFt"})",
      R"(6 saleLines line-1 line-1 1 1 - - {"id":"line-1","invoiceId":"sale-1","reference":"S-1","date":"2026-03-01","medicineId":"med-1","batchId":"bat-1","supplierId":"sup-1","quantity":3,"unitPriceMinor":250,"discountMinor":50,"totalMinor":700,"status":"confirmed"})",
      R"(7 stockMovements move-1 move-1 1 1 - - {"id":"move-1","date":"2026-03-01","reference":"S-1","medicineId":"med-1","batchId":"bat-1","kind":"sale","lineId":"line-1","unitPriceMinor":250,"quantity":-3,"status":"confirmed"})",
      R"(8 receipts receipt:0 rcpt-1 1 1 - 0 {"id":"rcpt-1","saleId":"sale-1","date":"2026-03-01","amountMinor":700})",
      R"(9 parties legacy-customer:UmFt legacy-customer:UmFt 0 0 - - -)",
      R"(10 expenses expense:0 exp-1 1 1 7 0 {"id":"exp-1","index":7,"date":"2026-03-01","amountMinor":1200,"category":"Rent","description":"March"})",
      R"(11 reminders sale-1 sale-1 1 1 - - {"id":"sale-1","saleId":"sale-1","status":"Contacted"})",
      R"(12 reversals rev-1 rev-1 1 1 - - {"id":"rev-1","expenseId":"exp-1","expenseIndex":7,"amountMinor":1200,"date":"2026-03-02","reason":"Duplicate"})",
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace ledger_v2_incoming_test
