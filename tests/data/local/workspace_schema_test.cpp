/*
 * Pins down the SQLite schema that a new LocalDatabase gets: its tables, indexes, triggers,
 * generated columns and constraints, and the exact texts with which refused statements fail. The
 * fixture opens an in-memory database for each test and fills it with one linked set of records.
 * Tests pass statements to failure(), which gives the SQLite error text or nullopt, and compare
 * that with the expected outcome. Statements within a test share one database, so an accepted one
 * can affect those after it, and their order matters.
 */
#include "data/local/workspace_schema.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

using namespace carvelo;
using carvelo::sqlite::SqliteError;

namespace workspace_schema_test {

// Names beginning with sqlite_ are left out, such as the automatic indexes SQLite makes for UNIQUE
// constraints, so the result holds what the schema itself declares. Returning a set makes the
// comparison independent of the order of creation, and it shows missing names as well as extra
// ones.
std::set<std::string> names(sqlite::Connection& connection, const char* type) {
  auto query = connection.prepare("SELECT name FROM sqlite_schema WHERE type=? AND name NOT LIKE 'sqlite_%'");
  // Parameters are numbered from 1, while the result columns read below are numbered from 0.
  query.bindUtf8(1, type);
  std::set<std::string> result;
  while (query.step()) result.insert(query.columnUtf8(0));
  return result;
}

// The failure text of a statement, or nothing when it succeeded.
std::optional<std::string> failureOf(sqlite::Connection& connection, const std::string& sql) {
  try {
    connection.exec(sql.c_str());
    return std::nullopt;
  } catch (const SqliteError& error) {
    // Only SqliteError becomes a value. An exception of another type leaves this function and
    // fails the test instead of being compared as a message.
    return error.message().toStdString();
  }
}

// The records form one chain: medicine med-1 has batch batch-1, of which line-s1 sold 2 units and
// line-p1 bought 5, and return ret-1 has taken back 1 of the 2 sold. Tests rely on these ids and
// quantities, so a change to a row here can change the outcomes expected further down.
class WorkspaceSchemaTest : public ::testing::Test {
 protected:
  // The rows are inserted parents first, because the payment and return triggers look up related
  // rows at the moment of the insert: pay-1 needs cust-1 and sale-1, and ret-1 needs line-s1. The
  // database member is already open here, since members are initialised before SetUp is called.
  void SetUp() override {
    // One posted record of every kind, all related to each other.
    db_.connection().exec(R"sql(
      INSERT INTO shop VALUES('shop-1','Asia/Kathmandu','shop-1');
      INSERT INTO device VALUES('device-1','shop-1','actor-1','2026-01-01T00:00:00.000Z');
      INSERT INTO supplier(id,ordinal,body) VALUES('sup-1',0,'{"id":"sup-1","name":"Himal Pharma"}');
      INSERT INTO party(id,ordinal,body) VALUES('cust-1',0,'{"id":"cust-1","kind":"customer"}');
      INSERT INTO party_identity VALUES('cust-1','customer'),('sup-1','supplier');
      INSERT INTO medicine(id,ordinal,body)
        VALUES('med-1',0,'{"id":"med-1","name":"Paracetamol 500 mg","currentSellingPriceMinor":500}');
      INSERT INTO batch(id,ordinal,body) VALUES('batch-1',0,'{"id":"batch-1","medicineId":"med-1",
        "supplierId":"sup-1","batchNumber":"PCM-01","expiresAt":"2027-01-01T00:00:00.000","quantity":10}');
      INSERT INTO sale(id,ordinal,body) VALUES('sale-1',0,'{"id":"sale-1","invoice":"INV-1","customer":"Walk-in",
        "date":"2026-01-01T00:00:00.000","totalMinor":1000,"paidMinor":500,"discountMinor":0}');
      INSERT INTO purchase(id,ordinal,body) VALUES('purchase-1',0,'{"id":"purchase-1","invoice":"PUR-1",
        "date":"2026-01-01T00:00:00.000","totalMinor":2000}');
      INSERT INTO sale_line(id,ordinal,body) VALUES('line-s1',0,'{"id":"line-s1","invoiceId":"sale-1",
        "medicineId":"med-1","batchId":"batch-1","quantity":2,"status":"confirmed"}');
      INSERT INTO purchase_line(id,ordinal,body) VALUES('line-p1',0,'{"id":"line-p1","invoiceId":"purchase-1",
        "medicineId":"med-1","batchId":"batch-1","quantity":5,"status":"confirmed"}');
      INSERT INTO receipt(id,ordinal,body) VALUES('receipt:0',0,'{"saleId":"sale-1",
        "date":"2026-01-01T00:00:00.000","amountMinor":500}');
      INSERT INTO expense(id,ordinal,body) VALUES('expense:0',0,'{"date":"2026-01-01T00:00:00.000",
        "amountMinor":300}');
      INSERT INTO opening_stock(id,ordinal,body) VALUES('opening_stock:0',0,'{"batchId":"batch-1"}');
      INSERT INTO movement(id,ordinal,body) VALUES('mov-1',0,'{"id":"mov-1","batchId":"batch-1",
        "medicineId":"med-1","date":"2026-01-01T00:00:00.000","quantity":-2,"status":"confirmed"}');
      INSERT INTO payment(id,ordinal,body) VALUES('pay-1',0,'{"id":"pay-1","partyId":"cust-1",
        "invoiceId":"sale-1","kind":"customer","amountMinor":100}');
      INSERT INTO return_record(id,ordinal,body) VALUES('ret-1',0,'{"id":"ret-1","batchId":"batch-1",
        "lineId":"line-s1","kind":"customer","quantity":1,"amountMinor":500,"cashMinor":0}');
      INSERT INTO expense_reversal(id,ordinal,body) VALUES('rev-1',0,'{"id":"rev-1","expenseIndex":0}');
      INSERT INTO ledger_map VALUES('settings','clinicName','Care'),('commands','sale-cash:sale-1','cmd-1'),
        ('saleCustomers','sale-1','cust-1');
      INSERT INTO local_operation(id,fingerprint,type,created_at,actor_id,device_id,payload)
        VALUES('device-1:op-1','ab12','sale.confirm','2026-01-01T00:00:00.000Z','actor-1','device-1','{}');
      INSERT INTO outbox(operation_id,shop_id,device_id) VALUES('device-1:op-1','shop-1','device-1');
      INSERT INTO audit(operation_id,event_at,actor_id,device_id,action)
        VALUES('device-1:op-1','2026-01-01T00:00:00.000Z','actor-1','device-1','sale.confirm');
      INSERT INTO inbox VALUES('wire-in-1',1,'{}','2026-01-01T00:00:00.000Z');
      INSERT INTO wire_outbox(sequence,wire_id,local_operation_id,part_index,part_count,operation)
        VALUES(1,'wire-1','device-1:op-1',0,1,'{}');
    )sql");
  }

  sqlite::Connection& sql() { return db_.connection(); }
  // Runs on the fixture's own database, so a statement that succeeds keeps its effect for the rest
  // of the test.
  std::optional<std::string> failure(const std::string& statement) { return failureOf(sql(), statement); }

  // A :memory: database belongs to its connection and vanishes with it, so no test sees rows left
  // by another.
  LocalDatabase db_ = LocalDatabase::open(QStringLiteral(":memory:"));
};

TEST_F(WorkspaceSchemaTest, NewDatabaseHasEveryTableIndexAndTrigger) {
  // This second :memory: database is separate from the fixture's, so the checks below see what
  // opening alone creates and none of the rows from SetUp.
  LocalDatabase fresh = LocalDatabase::open(QStringLiteral(":memory:"));
  // clang-format off
  const std::set<std::string> tables = {
      "metadata",       "shop",          "branch",          "device",          "supplier",
      "party",          "medicine",      "batch",           "sale",            "purchase",
      "sale_line",      "purchase_line", "receipt",         "expense",         "opening_stock",
      "movement",       "payment",       "return_record",   "expense_reversal", "ledger_map",
      "local_operation", "outbox",       "inbox",           "sync_checkpoint", "conflict",
      "audit",          "party_identity", "wire_outbox",    "sync_lease",      "sync_entity",
      "bootstrap_state", "correction_review", "hosted_sale_draft"};
  const std::set<std::string> indexes = {
      "medicine_name", "batch_fefo",    "batch_supplier",   "sale_date",     "purchase_date",
      "sale_history",  "purchase_history", "movement_history", "payment_party", "outbox_ready",
      "conflict_status", "ledger_lookup", "wire_pending",    "sync_entity_global"};
  const std::set<std::string> triggers = {
      "sale_line_immutable", "purchase_line_immutable", "movement_immutable", "return_immutable",
      "expense_immutable", "payment_immutable", "payment_relationship_insert", "return_relationship_insert",
      "reversal_immutable", "receipt_immutable", "opening_immutable", "purchase_immutable",
      "operation_immutable", "sale_amounts_immutable", "ledger_identity_immutable",
      "sale_no_delete", "purchase_no_delete", "sale_line_no_delete", "purchase_line_no_delete",
      "opening_stock_no_delete", "movement_no_delete", "receipt_no_delete", "payment_no_delete",
      "return_record_no_delete", "expense_no_delete", "expense_reversal_no_delete",
      "local_operation_no_delete", "audit_no_delete", "outbox_no_delete", "inbox_no_delete",
      "wire_identity_immutable", "wire_no_delete"};
  // clang-format on
  EXPECT_EQ(names(fresh.connection(), "table"), tables);
  // A name entered twice in the list would collapse silently in the set. The size therefore states
  // the number outright, and EveryTableIsStrict expects the same 33, so a new table has to be
  // counted in both tests.
  EXPECT_EQ(tables.size(), 33u);
  EXPECT_EQ(names(fresh.connection(), "index"), indexes);
  EXPECT_EQ(names(fresh.connection(), "trigger"), triggers);

  auto version = fresh.connection().prepare("PRAGMA user_version");
  ASSERT_TRUE(version.step());
  // SQLite keeps user_version in the database header and leaves it at 0 unless it is told
  // otherwise, so a match shows that opening the database recorded the schema version.
  EXPECT_EQ(version.columnInt64(0), LocalDatabase::kSchemaVersion);
  auto checkpoint = fresh.connection().prepare("SELECT id, cursor FROM sync_checkpoint");
  // Opening leaves exactly one checkpoint row, with id 1 and cursor 0, and the last step must find
  // no second one. BodyConstraintsHold shows the CHECK that refuses a row with id 2.
  ASSERT_TRUE(checkpoint.step());
  EXPECT_EQ(checkpoint.columnInt64(0), 1);
  EXPECT_EQ(checkpoint.columnInt64(1), 0);
  EXPECT_FALSE(checkpoint.step());
  EXPECT_EQ(fresh.metadata(QStringLiteral("syncBaseline")), QStringLiteral("empty-v2"));
}

TEST_F(WorkspaceSchemaTest, EveryTableIsStrict) {
  auto query = sql().prepare(
      "SELECT name, strict FROM pragma_table_list WHERE schema='main' "
      "AND type='table' AND name NOT LIKE 'sqlite_%'");
  int count = 0;
  while (query.step()) {
    ++count;
    EXPECT_EQ(query.columnInt64(1), 1) << query.columnUtf8(0);
  }
  // Without this count the loop above would pass even if the query found no tables at all.
  EXPECT_EQ(count, 33);
  // Shows what STRICT changes: an ordinary table would store the blob in the TEXT column, and the
  // word in the INTEGER column, just as given.
  EXPECT_EQ(failure("INSERT INTO metadata VALUES('k', x'00')"),
            "cannot store BLOB value in TEXT column metadata.value");
  // A strict table still converts text that is a lossless integer, such as '1'. The word 'one'
  // cannot be converted, so it is refused.
  EXPECT_EQ(failure("INSERT INTO inbox VALUES('w', 'one', '{}', 't')"),
            "cannot store TEXT value in INTEGER column inbox.cursor");
}

// The whole set is compared, so a generated column that is added, dropped or given another type
// has to be entered here too. The JSON keys differ from the column names, as with
// currentSellingPriceMinor and selling_minor, and only the value checks at the end show that the
// two are connected.
TEST_F(WorkspaceSchemaTest, GeneratedColumnsAreStoredFromTheBody) {
  // table, column, declared type; hidden 3 marks a stored generated column.
  const std::set<std::tuple<std::string, std::string, std::string>> expected = {
      {"party", "kind", "TEXT"},
      {"medicine", "name", "TEXT"},
      {"medicine", "selling_minor", "INTEGER"},
      {"batch", "medicine_id", "TEXT"},
      {"batch", "supplier_id", "TEXT"},
      {"batch", "batch_number", "TEXT"},
      {"batch", "expires_at", "TEXT"},
      {"batch", "quantity", "INTEGER"},
      {"sale", "invoice", "TEXT"},
      {"sale", "event_date", "TEXT"},
      {"sale", "total_minor", "INTEGER"},
      {"sale", "paid_minor", "INTEGER"},
      {"purchase", "invoice", "TEXT"},
      {"purchase", "event_date", "TEXT"},
      {"purchase", "total_minor", "INTEGER"},
      {"sale_line", "invoice_id", "TEXT"},
      {"sale_line", "medicine_id", "TEXT"},
      {"sale_line", "batch_id", "TEXT"},
      {"sale_line", "quantity", "INTEGER"},
      {"sale_line", "status", "TEXT"},
      {"purchase_line", "invoice_id", "TEXT"},
      {"purchase_line", "medicine_id", "TEXT"},
      {"purchase_line", "batch_id", "TEXT"},
      {"purchase_line", "quantity", "INTEGER"},
      {"purchase_line", "status", "TEXT"},
      {"receipt", "sale_id", "TEXT"},
      {"receipt", "event_date", "TEXT"},
      {"receipt", "amount_minor", "INTEGER"},
      {"expense", "event_date", "TEXT"},
      {"expense", "amount_minor", "INTEGER"},
      {"opening_stock", "batch_id", "TEXT"},
      {"movement", "batch_id", "TEXT"},
      {"movement", "medicine_id", "TEXT"},
      {"movement", "event_date", "TEXT"},
      {"movement", "quantity", "INTEGER"},
      {"movement", "status", "TEXT"},
      {"payment", "party_id", "TEXT"},
      {"payment", "invoice_id", "TEXT"},
      {"payment", "amount_minor", "INTEGER"},
      {"return_record", "batch_id", "TEXT"},
      {"return_record", "line_id", "TEXT"},
      {"return_record", "quantity", "INTEGER"},
      {"return_record", "amount_minor", "INTEGER"},
      {"return_record", "cash_minor", "INTEGER"},
      {"expense_reversal", "expense_index", "INTEGER"},
  };
  auto query = sql().prepare(
      "SELECT t.name, c.name, c.type FROM pragma_table_list t, pragma_table_xinfo(t.name) c "
      "WHERE t.schema='main' AND c.hidden=3");
  std::set<std::tuple<std::string, std::string, std::string>> actual;
  while (query.step()) actual.insert({query.columnUtf8(0), query.columnUtf8(1), query.columnUtf8(2)});
  EXPECT_EQ(actual, expected);

  // SetUp inserted only id, ordinal and body, so these values can only have come out of the JSON.
  // The join itself also runs through a generated column, medicine_id.
  auto values = sql().prepare(
      "SELECT m.name, m.selling_minor, b.quantity, b.expires_at FROM medicine m JOIN batch b ON b.medicine_id=m.id");
  ASSERT_TRUE(values.step());
  EXPECT_EQ(values.columnText(0), QStringLiteral("Paracetamol 500 mg"));
  EXPECT_EQ(values.columnInt64(1), 500);
  EXPECT_EQ(values.columnInt64(2), 10);
  EXPECT_EQ(values.columnText(3), QStringLiteral("2027-01-01T00:00:00.000"));
  // SQLite refuses any direct assignment to a generated column, so a change has to go through
  // body, as the json_set updates in the tests below do.
  EXPECT_EQ(failure("UPDATE medicine SET name='Other'"), "cannot UPDATE generated column \"name\"");
}

TEST_F(WorkspaceSchemaTest, BodyConstraintsHold) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // SQLite tests NOT NULL and CHECK before uniqueness, and reports foreign keys at the end of the
  // statement, so the message names the first rule broken. The numbers sit just past their limits:
  // quantity 1000001 is one above the range, and paidMinor 11 is one above totalMinor 10. A
  // foreign key message names no table, so the statement has to tell which link is meant: med-x is
  // no medicine, and expenseIndex 4 matches no expense, as the only one has ordinal 0.
  const std::vector<Case> cases = {
      {"INSERT INTO supplier(id,body) VALUES('s','{oops')", "CHECK constraint failed: json_valid(body)"},
      {"INSERT INTO party(id,body) VALUES('p','{\"kind\":\"vendor\"}')",
       "CHECK constraint failed: kind IN ('customer','supplier')"},
      {"INSERT INTO medicine(id,body) VALUES('m','{\"currentSellingPriceMinor\":1}')",
       "NOT NULL constraint failed: medicine.name"},
      {"INSERT INTO batch(id,body) VALUES('b2','{\"medicineId\":\"med-1\",\"batchNumber\":\"X\","
       "\"expiresAt\":\"2027-01-01\",\"quantity\":1000001}')",
       "CHECK constraint failed: quantity BETWEEN 0 AND 1000000"},
      {"INSERT INTO batch(id,body) VALUES('b3','{\"medicineId\":\"med-x\",\"batchNumber\":\"X\","
       "\"expiresAt\":\"2027-01-01\",\"quantity\":1}')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO sale(id,body) VALUES('s2','{\"invoice\":\"INV-2\",\"date\":\"d\",\"totalMinor\":10,"
       "\"paidMinor\":11}')",
       "CHECK constraint failed: paid_minor BETWEEN 0 AND total_minor"},
      {"INSERT INTO expense(id,ordinal,body) VALUES('expense:9',0,'{\"date\":\"d\",\"amountMinor\":1}')",
       "UNIQUE constraint failed: expense.ordinal"},
      {"INSERT INTO expense_reversal(id,body) VALUES('rev-2','{\"expenseIndex\":0}')",
       "UNIQUE constraint failed: expense_reversal.expense_index"},
      {"INSERT INTO expense_reversal(id,body) VALUES('rev-3','{\"expenseIndex\":4}')", "FOREIGN KEY constraint failed"},
      {"INSERT INTO sync_checkpoint VALUES(2,0)", "CHECK constraint failed: id=1"},
      {"INSERT INTO outbox(operation_id,shop_id,device_id,state) VALUES('device-1:op-1','shop-1','device-1','x')",
       "CHECK constraint failed: state IN ('blocked','pending','accepted','conflict','rejected')"},
  };
  // Each of these statements is refused and so leaves no row behind, which keeps the cases
  // independent of one another.
  for (const auto& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
}

TEST_F(WorkspaceSchemaTest, DuplicatesDifferingOnlyInLetterCaseAreRefused) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // The ids are new, so the primary key cannot be what stops these inserts; pcm-01, inv-1 and
  // pur-1 collide with the upper-case numbers from SetUp. The batch case also has a different
  // expiry text, which does not help, because the constraint covers only the medicine and the
  // batch number.
  const std::vector<Case> cases = {
      {"INSERT INTO batch(id,body) VALUES('batch-2','{\"medicineId\":\"med-1\",\"batchNumber\":\"pcm-01\","
       "\"expiresAt\":\"2027-01-01\",\"quantity\":1}')",
       "UNIQUE constraint failed: batch.medicine_id, batch.batch_number"},
      {"INSERT INTO sale(id,body) VALUES('sale-2','{\"invoice\":\"inv-1\",\"date\":\"d\",\"totalMinor\":1,"
       "\"paidMinor\":0}')",
       "UNIQUE constraint failed: sale.invoice"},
      {"INSERT INTO purchase(id,body) VALUES('purchase-2','{\"invoice\":\"pur-1\",\"date\":\"d\","
       "\"totalMinor\":1}')",
       "UNIQUE constraint failed: purchase.invoice"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
  // The same number in another medicine is no duplicate.
  sql().exec(R"sql(INSERT INTO medicine(id,body) VALUES('med-2','{"name":"Other","currentSellingPriceMinor":1}');
    INSERT INTO batch(id,body) VALUES('batch-3','{"medicineId":"med-2","batchNumber":"PCM-01",
      "expiresAt":"2027-01-01","quantity":1}'))sql");
}

TEST_F(WorkspaceSchemaTest, PostedHistoryRefusesUpdates) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // The updates have no WHERE and so meet the row that SetUp put into each table. A row trigger
  // does not fire on an empty table, so without those rows the updates would succeed and the cases
  // would prove nothing. Some cases change only ordinal, which shows that the refusal is not
  // limited to changes of body.
  const std::vector<Case> cases = {
      {"UPDATE sale_line SET body=json_set(body,'$.quantity',1)", "Historical sale lines are immutable"},
      {"UPDATE purchase_line SET ordinal=4", "Historical purchase lines are immutable"},
      {"UPDATE movement SET body=json_set(body,'$.quantity',-1)", "Stock movements are immutable"},
      {"UPDATE return_record SET body=json_set(body,'$.quantity',2)", "Returns are immutable"},
      {"UPDATE expense SET body=json_set(body,'$.amountMinor',1)", "Expenses are immutable"},
      {"UPDATE payment SET body=json_set(body,'$.amountMinor',1)", "Payments are immutable"},
      {"UPDATE expense_reversal SET ordinal=1", "Expense reversals are immutable"},
      {"UPDATE receipt SET body=json_set(body,'$.amountMinor',1)", "Receipts are immutable"},
      {"UPDATE opening_stock SET ordinal=1", "Opening stock is immutable"},
      {"UPDATE purchase SET body=json_set(body,'$.totalMinor',1)", "Purchases are immutable"},
      {"UPDATE local_operation SET type='other'", "Operation journals are immutable"},
      {"UPDATE wire_outbox SET operation='{\"a\":1}'", "Wire identities and payloads are immutable"},
      {"UPDATE wire_outbox SET wire_id='wire-2'", "Wire identities and payloads are immutable"},
      {"UPDATE wire_outbox SET part_count=2", "Wire identities and payloads are immutable"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
  // Delivery state of a wire part and outbox rows stay writable for the sync.
  EXPECT_EQ(failure("UPDATE wire_outbox SET state='accepted', cursor=7, acknowledgment='{}'"), std::nullopt);
  EXPECT_EQ(failure("UPDATE outbox SET state='pending'"), std::nullopt);
}

// The one change a journalled operation takes: the invoice number issued to
// its sale, noted once.
TEST_F(WorkspaceSchemaTest, AJournalledOperationTakesItsIssuedNumberOnce) {
  // SetUp leaves issued_reference out of its insert, so this is the first number the operation
  // receives.
  EXPECT_EQ(failure("UPDATE local_operation SET issued_reference='INV-2026/27-000003'"), std::nullopt);
  // Writing the number it already has changes nothing and is accepted, so noting the same number
  // again does no harm.
  EXPECT_EQ(failure("UPDATE local_operation SET issued_reference='INV-2026/27-000003'"), std::nullopt);
  // The number ending in 000003 is already noted, so 000004 would replace it and is refused.
  // Clearing it to NULL, as the next statement tries, is refused as well.
  EXPECT_EQ(failure("UPDATE local_operation SET issued_reference='INV-2026/27-000004'"),
            "Operation journals are immutable");
  EXPECT_EQ(failure("UPDATE local_operation SET issued_reference=NULL"), "Operation journals are immutable");
  // The exception for the number does not open the other columns: a change of payload is still
  // refused.
  EXPECT_EQ(failure("UPDATE local_operation SET payload='{\"a\":1}'"), "Operation journals are immutable");
}

TEST_F(WorkspaceSchemaTest, PostedHistoryRefusesDeletes) {
  // Each of these tables holds at least one row from SetUp, without which its row trigger would
  // never fire and the delete would succeed. Each table also has its own trigger ending in
  // _no_delete in the list of NewDatabaseHasEveryTableIndexAndTrigger, so a table added here needs
  // one there too.
  const std::vector<std::string> history = {
      "sale",    "purchase", "sale_line",     "purchase_line", "opening_stock",    "movement",
      "receipt", "payment",  "return_record", "expense",       "expense_reversal", "local_operation",
      "audit",   "outbox",   "inbox"};
  for (const auto& table : history) {
    EXPECT_EQ(failure("DELETE FROM " + table), "Posted history cannot be deleted") << table;
  }
  // The wire deliveries have a refusal text of their own, so they are tested outside the loop.
  EXPECT_EQ(failure("DELETE FROM wire_outbox"), "Wire deliveries cannot be deleted");
  // Catalogue records may go.
  EXPECT_EQ(failure("DELETE FROM ledger_map WHERE kind='settings'"), std::nullopt);
}

TEST_F(WorkspaceSchemaTest, SaleKeepsItsOriginalFields) {
  struct Case {
    std::string change;
    bool refused;
  };
  // The whole sale is one JSON body, so its fields have to be judged one by one. The amount paid
  // may rise from 500 to 1000, which equals the total and is therefore the most that the CHECK on
  // paid_minor allows. Keys that were absent, such as invoiceNumber or discountBasisPoints, may be
  // added. The total, discount, invoice, date and id must stay, and removing customer counts as
  // changing it.
  const std::vector<Case> cases = {
      {"json_set(body,'$.paidMinor',1000)", false},
      {"json_set(body,'$.invoiceNumber','CV-1','$.invoiceSerial',1,'$.fiscalYear','2082/83')", false},
      {"json_set(body,'$.totalMinor',900)", true},
      {"json_set(body,'$.discountMinor',10)", true},
      {"json_set(body,'$.invoice','INV-9')", true},
      {"json_set(body,'$.date','2026-01-02T00:00:00.000')", true},
      {"json_set(body,'$.id','sale-9')", true},
      {"json_remove(body,'$.customer')", true},
      {"json_set(body,'$.discountBasisPoints',100)", false},
  };
  for (const auto& c : cases) {
    // The savepoint lasts for one pass of the loop, so an accepted change such as paidMinor 1000
    // can be undone before the next case is tried. Nothing here releases it.
    sqlite::Savepoint attempt(sql(), QStringLiteral("attempt"));
    const auto result = failure("UPDATE sale SET body=" + c.change);
    if (c.refused) {
      EXPECT_EQ(result, "Original sale fields are immutable") << c.change;
    } else {
      EXPECT_EQ(result, std::nullopt) << c.change;
    }
  }
}

TEST_F(WorkspaceSchemaTest, PostedLedgerIdentityKeepsItsValue) {
  struct Case {
    std::string sql;
    std::optional<std::string> message;
  };
  // The kind of the row decides: a setting may take a new value, while commands and saleCustomers
  // keep theirs. Writing cmd-1 over cmd-1 passes because the value stays the same. In the last
  // case the key already exists, so the insert turns into an update and is refused like a plain
  // one.
  const std::vector<Case> cases = {
      {"UPDATE ledger_map SET value='Other' WHERE kind='settings'", std::nullopt},
      {"UPDATE ledger_map SET value='cmd-1' WHERE kind='commands'", std::nullopt},
      {"UPDATE ledger_map SET value='cmd-2' WHERE kind='commands'", "Posted ledger identity is immutable"},
      {"UPDATE ledger_map SET value='cust-2' WHERE kind='saleCustomers'", "Posted ledger identity is immutable"},
      {"INSERT INTO ledger_map VALUES('commands','sale-cash:sale-1','cmd-2') "
       "ON CONFLICT(kind,key) DO UPDATE SET value=excluded.value",
       "Posted ledger identity is immutable"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
}

TEST_F(WorkspaceSchemaTest, PaymentsNeedKnownPartiesAndInvoices) {
  struct Case {
    std::string id;
    std::string body;
    std::optional<std::string> message;
  };
  // The kind decides where the invoice is looked up: customer payments need a sale and supplier
  // payments a purchase, so sale-1 is unknown in p8 although it exists. Only supplier payments may
  // leave out the party, as p2 does. The check that p4 meets compares with IS rather than =, which
  // matters because SQLite lets a CHECK pass when it yields NULL: with =, a payment lacking both
  // party and kind would satisfy it.
  const std::vector<Case> cases = {
      {"p1", R"({"partyId":"cust-1","invoiceId":"sale-1","kind":"customer","amountMinor":5})", std::nullopt},
      {"p2", R"({"invoiceId":"purchase-1","kind":"supplier","amountMinor":5})", std::nullopt},
      {"p3", R"({"partyId":"sup-1","invoiceId":"purchase-1","kind":"supplier","amountMinor":5})", std::nullopt},
      {"p4", R"({"invoiceId":"sale-1","kind":"customer","amountMinor":5})",
       "CHECK constraint failed: party_id IS NOT NULL OR json_extract(body,'$.kind') IS 'supplier'"},
      {"p5", R"({"partyId":"cust-9","invoiceId":"sale-1","kind":"customer","amountMinor":5})", "Unknown payment party"},
      // A known id of the other kind is still unknown for this kind.
      {"p6", R"({"partyId":"sup-1","invoiceId":"sale-1","kind":"customer","amountMinor":5})", "Unknown payment party"},
      {"p7", R"({"partyId":"cust-1","invoiceId":"sale-9","kind":"customer","amountMinor":5})",
       "Unknown sale payment invoice"},
      {"p8", R"({"invoiceId":"sale-1","kind":"supplier","amountMinor":5})", "Unknown supplier payment invoice"},
      {"p9", R"({"partyId":"cust-1","invoiceId":"sale-1","kind":"customer","amountMinor":0})",
       "CHECK constraint failed: amount_minor>0"},
  };
  for (const auto& c : cases) {
    // The body is joined into the statement as quoted text, which works because no body here
    // contains a single quote. A new case with an apostrophe would have to double it.
    EXPECT_EQ(failure("INSERT INTO payment(id,body) VALUES('" + c.id + "','" + c.body + "')"), c.message) << c.id;
  }
}

// The order of the inserts matters. An accepted return stays in the table and counts towards later
// ones of its kind, so moving or dropping a line can change the results after it. An original line
// is found only if its id and batch match and it is confirmed.
TEST_F(WorkspaceSchemaTest, ReturnsNeedTheirOriginalLine) {
  // A purchase line sharing the sale line's id shows that the two kinds are
  // summed apart.
  sql().exec(R"sql(INSERT INTO purchase_line(id,body) VALUES('line-s1','{"invoiceId":"purchase-1",
    "medicineId":"med-1","batchId":"batch-1","quantity":3,"status":"confirmed"}');
    INSERT INTO sale_line(id,body) VALUES('line-s2','{"invoiceId":"sale-1","medicineId":"med-1",
    "batchId":"batch-1","quantity":4,"status":"pending"}'))sql");
  // Gives the failure text, or nullopt for an accepted return. The batch defaults to batch-1,
  // which both added lines and the ones from SetUp use, so a call names a batch only to make it
  // mismatch.
  auto insert = [&](const std::string& id, const std::string& line, const std::string& kind, int quantity,
                    const std::string& batch = "batch-1") {
    return failure("INSERT INTO return_record(id,body) VALUES('" + id + "','{\"batchId\":\"" + batch +
                   "\",\"lineId\":\"" + line + "\",\"kind\":\"" + kind + "\",\"quantity\":" + std::to_string(quantity) +
                   ",\"amountMinor\":10,\"cashMinor\":0}')");
  };
  // Step by step: ret-1 already returned 1 of the 2 units of line-s1.
  EXPECT_EQ(insert("r1", "line-x", "customer", 1), "Unknown original sale line");
  EXPECT_EQ(insert("r2", "line-s2", "customer", 1), "Unknown original sale line");  // not confirmed
  // Here line-s1 exists and is confirmed, but it belongs to batch-1, so naming batch-9 leaves no
  // line that matches.
  EXPECT_EQ(insert("r3", "line-s1", "customer", 1, "batch-9"), "Unknown original sale line");
  EXPECT_EQ(insert("r4", "line-x", "supplier", 1), "Unknown original purchase line");
  // Both a sale line and a purchase line are called line-s1 by now, so the kind alone is the
  // reason for this refusal.
  EXPECT_EQ(insert("r5", "line-s1", "donation", 1), "Unknown return kind");
  // With 1 unit already returned by ret-1, 2 more would make 3, above the 2 sold.
  EXPECT_EQ(insert("r6", "line-s1", "customer", 2), "Cumulative return exceeds original quantity");
  // This brings the sum to exactly 2, which is still allowed. The refused r6 left no row and does
  // not count.
  EXPECT_EQ(insert("r7", "line-s1", "customer", 1), std::nullopt);
  // The sale line is now used up: 2 returned and 1 more would make 3.
  EXPECT_EQ(insert("r8", "line-s1", "customer", 1), "Cumulative return exceeds original quantity");
  // The quantity limit is the sale line's 2; supplier returns count apart.
  EXPECT_EQ(insert("r9", "line-s1", "supplier", 2), std::nullopt);
  EXPECT_EQ(insert("r10", "line-s1", "supplier", 1), "Cumulative return exceeds original quantity");
  // An upsert that meets an existing return skips the tests.
  EXPECT_EQ(failure("INSERT INTO return_record(id,body) VALUES('ret-1','{\"batchId\":\"batch-1\","
                    "\"lineId\":\"line-x\",\"kind\":\"customer\",\"quantity\":1,\"amountMinor\":500,"
                    "\"cashMinor\":0}') ON CONFLICT(id) DO NOTHING"),
            std::nullopt);
}

TEST_F(WorkspaceSchemaTest, StepsOutsideTheRangeAreRefused) {
  // These are the two values right next to the valid range, so the steps run from 1 to
  // kCurrentVersion, both included.
  for (int step : {0, workspace_schema::kCurrentVersion + 1}) {
    try {
      workspace_schema::stepStatements(step);
      // Reached only when no exception was thrown. ADD_FAILURE records the failure without leaving
      // the test, so the other step is still tried, and the number shows which one was accepted.
      ADD_FAILURE() << step;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Unknown schema step."));
    }
  }
}

}  // namespace workspace_schema_test
