/*
 * Builds the workspace database in ten numbered steps, each a list of SQL statements that
 * stepStatements looks up and runStep executes in list order. Records are stored as JSON text in
 * body, and the columns that constraints, indexes and triggers work on are mostly computed from
 * it. The first two steps lay down tables, indexes and the first triggers; later ones add tables,
 * fill new ones from existing rows, or drop and recreate what an earlier step made. A step relies
 * on the state left by those before it, so they must run in ascending order.
 */
#include "data/local/workspace_schema.h"

#include "core/support/errors.h"

namespace carvelo::workspace_schema {

namespace {

// Rows of posted history may be added, never removed.
#define CARVELO_NO_DELETE(table)                                 \
  "CREATE TRIGGER " #table "_no_delete BEFORE DELETE ON " #table \
  " BEGIN SELECT RAISE(ABORT,'Posted history cannot be deleted'); END"

// Refuses an update of any row, even one that writes the same values, and so also an upsert that
// turns into an update. ABORT undoes the failing statement but leaves the surrounding transaction
// open. The message must be a string literal without an apostrophe, since it is pasted between
// single quotes.
#define CARVELO_IMMUTABLE(trigger, table, message) \
  "CREATE TRIGGER " #trigger " BEFORE UPDATE ON " #table " BEGIN SELECT RAISE(ABORT,'" message "'); END"

// Every record table starts with these; the rest are generated from body.
#define CARVELO_RECORD_COLUMNS "id TEXT PRIMARY KEY, ordinal INTEGER, body TEXT NOT NULL CHECK(json_valid(body))"
// Takes a string literal: "date" becomes json_extract(body,'$.date'). Such a column cannot be
// written directly; inserting or changing body sets it. A member missing from body gives NULL, so
// NOT NULL on the column makes that member mandatory, and the STRICT tables also refuse a value
// that does not fit the column's type. A constraint on the column is thus a constraint on the
// JSON.
#define CARVELO_FROM_BODY(member) "GENERATED ALWAYS AS (json_extract(body,'$." member "')) STORED"

// The payment table as it stands from step 8 on: only a supplier payment
// may lack a party.
#define CARVELO_PAYMENT_COLUMNS(name) \
  "CREATE TABLE " name "(" CARVELO_RECORD_COLUMNS                                      \
  ", party_id TEXT " CARVELO_FROM_BODY("partyId")                                      \
  ", invoice_id TEXT NOT NULL " CARVELO_FROM_BODY("invoiceId")                         \
  ", amount_minor INTEGER NOT NULL " CARVELO_FROM_BODY("amountMinor")                  \
  " CHECK(amount_minor>0)"                                                             \
  ", CHECK(party_id IS NOT NULL OR json_extract(body,'$.kind') IS 'supplier')) STRICT"

// This text and the next two are each used twice: by the step that first creates the object (step
// 2, or step 4 for the delete trigger) and by step 8, which has to create it again on the rebuilt
// table. With party_id first, the index serves lookups by party, or by party and invoice, but not
// by invoice alone.
const char* const kPaymentPartyIndex = "CREATE INDEX payment_party ON payment(party_id, invoice_id)";
const char* const kPaymentImmutable = CARVELO_IMMUTABLE(payment_immutable, payment, "Payments are immutable");
const char* const kPaymentNoDelete = CARVELO_NO_DELETE(payment);

// SQLite enforces the REFERENCES clauses only on connections with foreign keys switched on. The
// expense table spells out its columns because expense_reversal refers to its ordinal, and a
// referenced column must be unique; the UNIQUE on expense_index lets an expense be reversed once
// at most. Batch numbers are compared without ASCII case within one medicine, so "a1" and "A1"
// clash there but may belong to two different medicines. A sale with a total of 500 takes a paid
// amount from 0 to 500. CHECK(id=1) limits sync_checkpoint to the single row inserted here.
const std::vector<const char*> kStep1 = {
    "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT",
    "CREATE TABLE shop(id TEXT PRIMARY KEY, timezone TEXT NOT NULL, name TEXT NOT NULL) STRICT",
    "CREATE TABLE branch(id TEXT PRIMARY KEY, shop_id TEXT NOT NULL REFERENCES shop(id)) STRICT",
    "CREATE TABLE device(id TEXT PRIMARY KEY, shop_id TEXT NOT NULL REFERENCES shop(id), "
    "actor_id TEXT NOT NULL, created_at TEXT NOT NULL) STRICT",
    "CREATE TABLE supplier(" CARVELO_RECORD_COLUMNS ") STRICT",
    "CREATE TABLE party(" CARVELO_RECORD_COLUMNS
    ", kind TEXT NOT NULL " CARVELO_FROM_BODY("kind") " CHECK(kind IN ('customer','supplier'))"
    ") STRICT",
    "CREATE TABLE medicine(" CARVELO_RECORD_COLUMNS
    ", name TEXT NOT NULL " CARVELO_FROM_BODY("name")
    ", selling_minor INTEGER NOT NULL " CARVELO_FROM_BODY("currentSellingPriceMinor") " CHECK(selling_minor>=0)"
    ") STRICT",
    "CREATE TABLE batch(" CARVELO_RECORD_COLUMNS
    ", medicine_id TEXT NOT NULL " CARVELO_FROM_BODY("medicineId") " REFERENCES medicine(id)"
    ", supplier_id TEXT " CARVELO_FROM_BODY("supplierId") " REFERENCES supplier(id)"
    ", batch_number TEXT NOT NULL " CARVELO_FROM_BODY("batchNumber")
    ", expires_at TEXT NOT NULL " CARVELO_FROM_BODY("expiresAt")
    ", quantity INTEGER NOT NULL " CARVELO_FROM_BODY("quantity") " CHECK(quantity BETWEEN 0 AND 1000000)"
    ", UNIQUE(medicine_id, batch_number COLLATE NOCASE)) STRICT",
    "CREATE TABLE sale(" CARVELO_RECORD_COLUMNS
    ", invoice TEXT NOT NULL " CARVELO_FROM_BODY("invoice") " UNIQUE COLLATE NOCASE"
    ", event_date TEXT NOT NULL " CARVELO_FROM_BODY("date")
    ", total_minor INTEGER NOT NULL " CARVELO_FROM_BODY("totalMinor") " CHECK(total_minor>=0)"
    ", paid_minor INTEGER NOT NULL " CARVELO_FROM_BODY("paidMinor") " CHECK(paid_minor BETWEEN 0 AND total_minor)"
    ") STRICT",
    "CREATE TABLE purchase(" CARVELO_RECORD_COLUMNS
    ", invoice TEXT NOT NULL " CARVELO_FROM_BODY("invoice") " UNIQUE COLLATE NOCASE"
    ", event_date TEXT NOT NULL " CARVELO_FROM_BODY("date")
    ", total_minor INTEGER NOT NULL " CARVELO_FROM_BODY("totalMinor") " CHECK(total_minor>=0)"
    ") STRICT",
    "CREATE TABLE sale_line(" CARVELO_RECORD_COLUMNS
    ", invoice_id TEXT NOT NULL " CARVELO_FROM_BODY("invoiceId") " REFERENCES sale(id)"
    ", medicine_id TEXT NOT NULL " CARVELO_FROM_BODY("medicineId") " REFERENCES medicine(id)"
    ", batch_id TEXT NOT NULL " CARVELO_FROM_BODY("batchId") " REFERENCES batch(id)"
    ", quantity INTEGER NOT NULL " CARVELO_FROM_BODY("quantity") " CHECK(quantity>0)"
    ", status TEXT NOT NULL " CARVELO_FROM_BODY("status") " CHECK(status IN ('confirmed','pending','rejected'))"
    ") STRICT",
    "CREATE TABLE purchase_line(" CARVELO_RECORD_COLUMNS
    ", invoice_id TEXT NOT NULL " CARVELO_FROM_BODY("invoiceId") " REFERENCES purchase(id)"
    ", medicine_id TEXT NOT NULL " CARVELO_FROM_BODY("medicineId") " REFERENCES medicine(id)"
    ", batch_id TEXT NOT NULL " CARVELO_FROM_BODY("batchId") " REFERENCES batch(id)"
    ", quantity INTEGER NOT NULL " CARVELO_FROM_BODY("quantity") " CHECK(quantity>0)"
    ", status TEXT NOT NULL " CARVELO_FROM_BODY("status") " CHECK(status IN ('confirmed','pending','rejected'))"
    ") STRICT",
    "CREATE TABLE receipt(" CARVELO_RECORD_COLUMNS
    ", sale_id TEXT NOT NULL " CARVELO_FROM_BODY("saleId") " REFERENCES sale(id)"
    ", event_date TEXT NOT NULL " CARVELO_FROM_BODY("date")
    ", amount_minor INTEGER NOT NULL " CARVELO_FROM_BODY("amountMinor") " CHECK(amount_minor>=0)"
    ") STRICT",
    "CREATE TABLE expense(id TEXT PRIMARY KEY, ordinal INTEGER UNIQUE, body TEXT NOT NULL CHECK(json_valid(body))"
    ", event_date TEXT NOT NULL " CARVELO_FROM_BODY("date")
    ", amount_minor INTEGER NOT NULL " CARVELO_FROM_BODY("amountMinor") " CHECK(amount_minor>=0)"
    ") STRICT",
    "CREATE TABLE opening_stock(" CARVELO_RECORD_COLUMNS
    ", batch_id TEXT NOT NULL " CARVELO_FROM_BODY("batchId") " REFERENCES batch(id)"
    ") STRICT",
    "CREATE TABLE movement(" CARVELO_RECORD_COLUMNS
    ", batch_id TEXT NOT NULL " CARVELO_FROM_BODY("batchId") " REFERENCES batch(id)"
    ", medicine_id TEXT NOT NULL " CARVELO_FROM_BODY("medicineId") " REFERENCES medicine(id)"
    ", event_date TEXT NOT NULL " CARVELO_FROM_BODY("date")
    ", quantity INTEGER NOT NULL " CARVELO_FROM_BODY("quantity")
    ", status TEXT NOT NULL " CARVELO_FROM_BODY("status") " CHECK(status IN ('confirmed','pending','rejected'))"
    ") STRICT",
    "CREATE TABLE payment(" CARVELO_RECORD_COLUMNS
    ", party_id TEXT NOT NULL " CARVELO_FROM_BODY("partyId")
    ", invoice_id TEXT NOT NULL " CARVELO_FROM_BODY("invoiceId")
    ", amount_minor INTEGER NOT NULL " CARVELO_FROM_BODY("amountMinor") " CHECK(amount_minor>0)"
    ") STRICT",
    "CREATE TABLE return_record(" CARVELO_RECORD_COLUMNS
    ", batch_id TEXT NOT NULL " CARVELO_FROM_BODY("batchId") " REFERENCES batch(id)"
    ", line_id TEXT NOT NULL " CARVELO_FROM_BODY("lineId")
    ", quantity INTEGER NOT NULL " CARVELO_FROM_BODY("quantity") " CHECK(quantity>0)"
    ", amount_minor INTEGER NOT NULL " CARVELO_FROM_BODY("amountMinor") " CHECK(amount_minor>=0)"
    ", cash_minor INTEGER NOT NULL " CARVELO_FROM_BODY("cashMinor") " CHECK(cash_minor BETWEEN 0 AND amount_minor)"
    ") STRICT",
    "CREATE TABLE expense_reversal(" CARVELO_RECORD_COLUMNS
    ", expense_index INTEGER NOT NULL " CARVELO_FROM_BODY("expenseIndex") " UNIQUE REFERENCES expense(ordinal)"
    ") STRICT",
    "CREATE TABLE ledger_map(kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY(kind, key)) STRICT",
    "CREATE TABLE local_operation(id TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, type TEXT NOT NULL, "
    "created_at TEXT NOT NULL, actor_id TEXT NOT NULL, device_id TEXT NOT NULL REFERENCES device(id), "
    "payload TEXT NOT NULL CHECK(json_valid(payload))) STRICT",
    "CREATE TABLE outbox(local_sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
    "operation_id TEXT NOT NULL UNIQUE REFERENCES local_operation(id), "
    "shop_id TEXT NOT NULL REFERENCES shop(id), device_id TEXT NOT NULL REFERENCES device(id), "
    "base_version INTEGER NOT NULL DEFAULT 0, "
    "state TEXT NOT NULL DEFAULT 'blocked' CHECK(state IN ('blocked','pending','accepted','conflict','rejected')), "
    "retry_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_attempt_at TEXT) STRICT",
    "CREATE TABLE inbox(operation_id TEXT PRIMARY KEY, cursor INTEGER NOT NULL UNIQUE, "
    "body TEXT NOT NULL CHECK(json_valid(body)), applied_at TEXT NOT NULL) STRICT",
    "CREATE TABLE sync_checkpoint(id INTEGER PRIMARY KEY CHECK(id=1), "
    "cursor INTEGER NOT NULL DEFAULT 0 CHECK(cursor>=0)) STRICT",
    "INSERT INTO sync_checkpoint(id, cursor) VALUES(1, 0)",
    "CREATE TABLE conflict(id TEXT PRIMARY KEY, operation_id TEXT NOT NULL, code TEXT NOT NULL, "
    "details TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'open' CHECK(status IN ('open','dismissed')), "
    "created_at TEXT NOT NULL) STRICT",
    "CREATE TABLE audit(sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
    "operation_id TEXT NOT NULL REFERENCES local_operation(id), event_at TEXT NOT NULL, "
    "actor_id TEXT NOT NULL, device_id TEXT NOT NULL, action TEXT NOT NULL) STRICT",
};

// The batch_fefo index holds only batches with stock, by expiry and then id within a medicine: a
// batch leaves it on reaching quantity 0 and comes back when stock returns. A query can use it
// only if its own condition implies quantity>0. Likewise medicine_name helps only comparisons and
// sorts that ask for NOCASE, as the column itself compares case-sensitively. ledger_lookup finds
// keys by value, the reverse of the primary key. The triggers freeze whole rows, including status,
// so a line or movement stored as pending cannot become confirmed by an update.
const std::vector<const char*> kStep2 = {
    "CREATE INDEX medicine_name ON medicine(name COLLATE NOCASE)",
    "CREATE INDEX batch_fefo ON batch(medicine_id, expires_at, id) WHERE quantity>0",
    "CREATE INDEX batch_supplier ON batch(supplier_id)",
    "CREATE INDEX sale_date ON sale(event_date)",
    "CREATE INDEX purchase_date ON purchase(event_date)",
    "CREATE INDEX sale_history ON sale_line(medicine_id, invoice_id)",
    "CREATE INDEX purchase_history ON purchase_line(medicine_id, invoice_id)",
    "CREATE INDEX movement_history ON movement(batch_id, event_date)",
    kPaymentPartyIndex,
    "CREATE INDEX outbox_ready ON outbox(state, next_attempt_at, local_sequence)",
    "CREATE INDEX conflict_status ON conflict(status, created_at)",
    "CREATE INDEX ledger_lookup ON ledger_map(kind, value)",
    CARVELO_IMMUTABLE(sale_line_immutable, sale_line, "Historical sale lines are immutable"),
    CARVELO_IMMUTABLE(purchase_line_immutable, purchase_line, "Historical purchase lines are immutable"),
    CARVELO_IMMUTABLE(movement_immutable, movement, "Stock movements are immutable"),
    CARVELO_IMMUTABLE(return_immutable, return_record, "Returns are immutable"),
    CARVELO_IMMUTABLE(expense_immutable, expense, "Expenses are immutable"),
    kPaymentImmutable,
};

// The three payment tests; the first form also demanded a known party of a
// payment without one.
#define CARVELO_PAYMENT_RELATIONSHIP(partyGuard)                                                         \
  "CREATE TRIGGER payment_relationship_insert BEFORE INSERT ON payment BEGIN "                           \
  "SELECT RAISE(ABORT,'Unknown payment party') WHERE " partyGuard                                        \
  "NOT EXISTS(SELECT 1 FROM party_identity WHERE id=NEW.party_id "                                       \
  "AND kind=json_extract(NEW.body,'$.kind')); "                                                          \
  "SELECT RAISE(ABORT,'Unknown sale payment invoice') WHERE json_extract(NEW.body,'$.kind')='customer' " \
  "AND NOT EXISTS(SELECT 1 FROM sale WHERE id=NEW.invoice_id); "                                         \
  "SELECT RAISE(ABORT,'Unknown supplier payment invoice') WHERE "                                        \
  "json_extract(NEW.body,'$.kind')='supplier' AND NOT EXISTS(SELECT 1 FROM purchase WHERE "              \
  "id=NEW.invoice_id); END"

// The party_identity table is filled before the payment trigger starts to consult it. No trigger
// adds to it later, so a new party must be entered there before its first payment. In the
// triggers, each RAISE fires only if its WHERE holds. A missing return kind is turned into ''
// because NULL NOT IN (...) is NULL and would not fire. Returns of the same kind are summed per
// line: with 10 sold and 4 returned, 6 more pass (4+6=10) and 7 abort (11).
const std::vector<const char*> kStep3 = {
    "CREATE TABLE party_identity(id TEXT PRIMARY KEY, "
    "kind TEXT NOT NULL CHECK(kind IN ('customer','supplier'))) STRICT",
    // The first kind an id was given wins; later sources only add new ids.
    "INSERT OR IGNORE INTO party_identity(id, kind) SELECT id, kind FROM party ORDER BY ordinal, id",
    "INSERT OR IGNORE INTO party_identity(id, kind) SELECT id, 'supplier' FROM supplier ORDER BY ordinal, id",
    "INSERT OR IGNORE INTO party_identity(id, kind) SELECT value, 'customer' FROM ledger_map "
    "WHERE kind='saleCustomers' ORDER BY key",
    "INSERT OR IGNORE INTO party_identity(id, kind) SELECT party_id, json_extract(body,'$.kind') FROM payment "
    "WHERE party_id IS NOT NULL ORDER BY ordinal, id",
    CARVELO_PAYMENT_RELATIONSHIP(""),
    // An upsert that only meets an existing return is no new return.
    "CREATE TRIGGER return_relationship_insert BEFORE INSERT ON return_record "
    "WHEN NOT EXISTS(SELECT 1 FROM return_record WHERE id=NEW.id) BEGIN "
    "SELECT RAISE(ABORT,'Unknown original sale line') WHERE json_extract(NEW.body,'$.kind')='customer' "
    "AND NOT EXISTS(SELECT 1 FROM sale_line WHERE id=NEW.line_id AND batch_id=NEW.batch_id "
    "AND status='confirmed'); "
    "SELECT RAISE(ABORT,'Unknown original purchase line') WHERE json_extract(NEW.body,'$.kind')='supplier' "
    "AND NOT EXISTS(SELECT 1 FROM purchase_line WHERE id=NEW.line_id AND batch_id=NEW.batch_id "
    "AND status='confirmed'); "
    "SELECT RAISE(ABORT,'Unknown return kind') WHERE "
    "IFNULL(json_extract(NEW.body,'$.kind'),'') NOT IN ('customer','supplier'); "
    "SELECT RAISE(ABORT,'Cumulative return exceeds original quantity') WHERE NEW.quantity + "
    "(SELECT IFNULL(SUM(r.quantity),0) FROM return_record r WHERE r.line_id=NEW.line_id "
    "AND json_extract(r.body,'$.kind') IS json_extract(NEW.body,'$.kind')) > "
    "COALESCE((SELECT quantity FROM sale_line WHERE id=NEW.line_id), "
    "(SELECT quantity FROM purchase_line WHERE id=NEW.line_id), 0); END",
};

// A sale gets a narrower trigger than the other posted tables because its paid amount changes
// later. It compares both bodies without paidMinor, so moving that from 200 to 500 passes while a
// new total aborts; the comparison is on text, so members in another order also count as a change.
// IS NOT is used because <> with a NULL gives NULL and the trigger would stay silent. A ledger
// entry of the two protected kinds may be written again with the same value. Audit, outbox and
// inbox get delete triggers only, which leaves the outbox free to update its state and retries.
const std::vector<const char*> kStep4 = {
    CARVELO_IMMUTABLE(reversal_immutable, expense_reversal, "Expense reversals are immutable"),
    CARVELO_IMMUTABLE(receipt_immutable, receipt, "Receipts are immutable"),
    CARVELO_IMMUTABLE(opening_immutable, opening_stock, "Opening stock is immutable"),
    CARVELO_IMMUTABLE(purchase_immutable, purchase, "Purchases are immutable"),
    CARVELO_IMMUTABLE(operation_immutable, local_operation, "Operation journals are immutable"),
    "CREATE TRIGGER sale_amounts_immutable BEFORE UPDATE ON sale "
    "WHEN json_remove(OLD.body,'$.paidMinor') IS NOT json_remove(NEW.body,'$.paidMinor') "
    "BEGIN SELECT RAISE(ABORT,'Original sale fields are immutable'); END",
    "CREATE TRIGGER ledger_identity_immutable BEFORE UPDATE ON ledger_map "
    "WHEN OLD.kind IN ('commands','saleCustomers') AND NEW.value IS NOT OLD.value "
    "BEGIN SELECT RAISE(ABORT,'Posted ledger identity is immutable'); END",
    CARVELO_NO_DELETE(sale),
    CARVELO_NO_DELETE(purchase),
    CARVELO_NO_DELETE(sale_line),
    CARVELO_NO_DELETE(purchase_line),
    CARVELO_NO_DELETE(opening_stock),
    CARVELO_NO_DELETE(movement),
    CARVELO_NO_DELETE(receipt),
    kPaymentNoDelete,
    CARVELO_NO_DELETE(return_record),
    CARVELO_NO_DELETE(expense),
    CARVELO_NO_DELETE(expense_reversal),
    CARVELO_NO_DELETE(local_operation),
    CARVELO_NO_DELETE(audit),
    CARVELO_NO_DELETE(outbox),
    CARVELO_NO_DELETE(inbox),
};

// One local operation may be delivered in several parts: three parts are three rows with the same
// local_operation_id, different part_index values and a wire_id each. The update trigger freezes
// identity and payload, so a retry sends the same content under the same wire_id, while state,
// cursor, retry data and acknowledgment stay writable. The cursor can be UNIQUE although many rows
// have none yet, because SQLite treats NULLs as distinct. The sync_lease table holds one row at
// most and has no triggers; expires_at is plain text that the schema compares with no clock, which
// is left to whoever takes the lease.
const std::vector<const char*> kStep5 = {
    "CREATE TABLE wire_outbox(sequence INTEGER PRIMARY KEY, wire_id TEXT NOT NULL UNIQUE, "
    "local_operation_id TEXT NOT NULL REFERENCES local_operation(id), part_index INTEGER NOT NULL, "
    "part_count INTEGER NOT NULL CHECK(part_count>0), operation TEXT NOT NULL CHECK(json_valid(operation)), "
    "state TEXT NOT NULL DEFAULT 'pending' CHECK(state IN ('pending','accepted','conflict')), "
    "cursor INTEGER UNIQUE, retry_count INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, "
    "last_error_code TEXT, "
    "acknowledgment TEXT CHECK(acknowledgment IS NULL OR json_valid(acknowledgment)), "
    "UNIQUE(local_operation_id, part_index)) STRICT",
    "CREATE INDEX wire_pending ON wire_outbox(state, sequence)",
    "CREATE TABLE sync_lease(id INTEGER PRIMARY KEY CHECK(id=1), owner TEXT NOT NULL, "
    "expires_at TEXT NOT NULL) STRICT",
    "CREATE TRIGGER wire_identity_immutable BEFORE UPDATE ON wire_outbox "
    "WHEN NEW.sequence IS NOT OLD.sequence OR NEW.wire_id IS NOT OLD.wire_id "
    "OR NEW.local_operation_id IS NOT OLD.local_operation_id OR NEW.operation IS NOT OLD.operation "
    "OR NEW.part_index IS NOT OLD.part_index OR NEW.part_count IS NOT OLD.part_count "
    "BEGIN SELECT RAISE(ABORT,'Wire identities and payloads are immutable'); END",
    "CREATE TRIGGER wire_no_delete BEFORE DELETE ON wire_outbox "
    "BEGIN SELECT RAISE(ABORT,'Wire deliveries cannot be deleted'); END",
};

// Within a collection, sync_entity pairs each local id with one global id, and neither may occur
// twice. Its version check accepts local 3 with accepted 2 but not the reverse, so an update that
// raises accepted past the current local version must raise both in one statement. The last
// statement looks at the data as it is when this step runs: a new database has no such rows and
// gets the marker, while one with a single medicine does not. An existing syncBaseline value is
// left as it is.
const std::vector<const char*> kStep6 = {
    "CREATE TABLE sync_entity(collection TEXT NOT NULL, local_id TEXT NOT NULL, global_id TEXT NOT NULL, "
    "local_version INTEGER NOT NULL DEFAULT 0, accepted_version INTEGER NOT NULL DEFAULT 0, "
    "accepted_record TEXT CHECK(accepted_record IS NULL OR json_valid(accepted_record)), "
    "server_index INTEGER, ordinal INTEGER, PRIMARY KEY(collection, local_id), "
    "UNIQUE(collection, global_id), "
    "CHECK(local_version>=accepted_version AND accepted_version>=0)) STRICT",
    kSyncEntityGlobalIndex,
    "CREATE TABLE bootstrap_state(id INTEGER PRIMARY KEY CHECK(id=1), pinned_cursor INTEGER, "
    "status TEXT NOT NULL CHECK(status IN ('building','ready','failed')), last_error TEXT) STRICT",
    "CREATE TABLE correction_review(id TEXT PRIMARY KEY, conflict_id TEXT NOT NULL, reason TEXT NOT NULL, "
    "status TEXT NOT NULL CHECK(status IN ('reviewRequired','submitted')), linked_operation_id TEXT, "
    "created_at TEXT NOT NULL) STRICT",
    // Only a workspace that never held business data starts from the empty
    // sync baseline; anything older needs an explicit migration.
    "INSERT OR IGNORE INTO metadata(key, value) SELECT 'syncBaseline', 'empty-v2' "
    "WHERE NOT EXISTS(SELECT 1 FROM local_operation) AND NOT EXISTS(SELECT 1 FROM medicine) "
    "AND NOT EXISTS(SELECT 1 FROM party) AND NOT EXISTS(SELECT 1 FROM sale) "
    "AND NOT EXISTS(SELECT 1 FROM purchase) AND NOT EXISTS(SELECT 1 FROM expense)",
};

// SQLite cannot alter a trigger, so the one from step 4 is dropped and created anew under its
// name. Instead of the whole body it compares six named members, so the order of members no longer
// matters and a member outside the list may change. A new member that has to stay fixed must be
// added to the list. A member absent from both bodies counts as equal; one that is absent from
// just one of them and not null in the other counts as a change.
const std::vector<const char*> kStep7 = {
    "DROP TRIGGER sale_amounts_immutable",
    // Paid amount and issued invoice number may change; nothing that made
    // the sale may.
    "CREATE TRIGGER sale_amounts_immutable BEFORE UPDATE ON sale WHEN "
    "json_extract(OLD.body,'$.id') IS NOT json_extract(NEW.body,'$.id') "
    "OR json_extract(OLD.body,'$.invoice') IS NOT json_extract(NEW.body,'$.invoice') "
    "OR json_extract(OLD.body,'$.customer') IS NOT json_extract(NEW.body,'$.customer') "
    "OR json_extract(OLD.body,'$.date') IS NOT json_extract(NEW.body,'$.date') "
    "OR json_extract(OLD.body,'$.totalMinor') IS NOT json_extract(NEW.body,'$.totalMinor') "
    "OR json_extract(OLD.body,'$.discountMinor') IS NOT json_extract(NEW.body,'$.discountMinor') "
    "BEGIN SELECT RAISE(ABORT,'Original sale fields are immutable'); END",
};

// Letting party_id be NULL takes a rebuilt table here. Only id, ordinal and body are copied,
// because generated columns cannot be inserted and are computed again. The copy runs before any
// trigger exists on the new table, so old rows need to meet its constraints only. Dropping a table
// fires no delete triggers, so payment_no_delete does not stand in the way. The CHECK uses IS
// because = with a missing kind would give NULL, which a CHECK accepts. The guard passed to the
// last trigger must end in AND, since the NOT EXISTS test follows it directly.
const std::vector<const char*> kStep8 = {
    CARVELO_PAYMENT_COLUMNS("payment_rebuild"),
    "INSERT INTO payment_rebuild(id, ordinal, body) SELECT id, ordinal, body FROM payment",
    // Dropping the table drops its index and triggers with it.
    "DROP TABLE payment",
    "ALTER TABLE payment_rebuild RENAME TO payment",
    kPaymentPartyIndex,
    kPaymentImmutable,
    kPaymentNoDelete,
    CARVELO_PAYMENT_RELATIONSHIP("NEW.party_id IS NOT NULL AND "),
};

// Drafts are not posted history: the table has no triggers, so its rows can be changed and deleted
// freely. The schema checks only that the envelope is valid JSON, not what it contains.
const std::vector<const char*> kStep9 = {
    "CREATE TABLE hosted_sale_draft(id TEXT PRIMARY KEY, actor_id TEXT NOT NULL, "
    "envelope TEXT NOT NULL CHECK(json_valid(envelope)), saved_at TEXT NOT NULL) STRICT",
};

// A journalled sale keeps the reference it was made under; the invoice number
// the service issues once it accepted it is noted beside it, so that a list of
// the journal names the sale by that number without reading the sale records.
// Noting it is the one change a journal row allows, and only once.
const std::vector<const char*> kStep10 = {
    "ALTER TABLE local_operation ADD COLUMN issued_reference TEXT",
    "DROP TRIGGER operation_immutable",
    "CREATE TRIGGER operation_immutable BEFORE UPDATE ON local_operation WHEN NEW.id IS NOT OLD.id "
    "OR NEW.fingerprint IS NOT OLD.fingerprint OR NEW.type IS NOT OLD.type OR NEW.created_at IS NOT OLD.created_at "
    "OR NEW.actor_id IS NOT OLD.actor_id OR NEW.device_id IS NOT OLD.device_id OR NEW.payload IS NOT OLD.payload "
    "OR (OLD.issued_reference IS NOT NULL AND NEW.issued_reference IS NOT OLD.issued_reference) "
    "BEGIN SELECT RAISE(ABORT,'Operation journals are immutable'); END",
    // Sales the service accepted before: a rejected one may share its
    // reference with the redrafted sale that was accepted later.
    "UPDATE local_operation SET issued_reference=(SELECT json_extract(s.body,'$.invoiceNumber') FROM sale s "
    "WHERE s.invoice=json_extract(local_operation.payload,'$.payload.invoice')) WHERE type='sale.confirm' "
    "AND id IN (SELECT operation_id FROM outbox WHERE state='accepted')",
};

#undef CARVELO_PAYMENT_RELATIONSHIP
#undef CARVELO_PAYMENT_COLUMNS
#undef CARVELO_FROM_BODY
#undef CARVELO_RECORD_COLUMNS
#undef CARVELO_IMMUTABLE
#undef CARVELO_NO_DELETE

}  // namespace

// Returns a reference to the stored list, which stays valid for the life of the program. The lists
// are filled during static initialization, so a static initializer in another source file must not
// call this: it could find them still empty.
const std::vector<const char*>& stepStatements(int step) {
  // Position is the step number minus one: step 1 finds kStep1 at index 0 and step 10 finds
  // kStep10 at index 9. A new step needs its entry here together with a raised kCurrentVersion.
  static const std::vector<const char*>* const steps[] = {&kStep1, &kStep2, &kStep3, &kStep4, &kStep5,
                                                          &kStep6, &kStep7, &kStep8, &kStep9, &kStep10};
  // Comes before the lookup because the array access has no check of its own. It protects the
  // index only as long as kCurrentVersion does not exceed the number of entries above.
  if (step < kFirstStep || step > kCurrentVersion) throw ArgumentError(QStringLiteral("Unknown schema step."));
  return *steps[step - 1];
}

// Opens no transaction and records no version; both are up to the caller. Without a surrounding
// transaction, a step that stops midway keeps what it has already done: in step 8, stopping
// between the drop and the rename would leave no table named payment.
void runStep(sqlite::Connection& connection, int step) {
  for (const char* statement : stepStatements(step)) connection.exec(statement);
}

}  // namespace carvelo::workspace_schema
