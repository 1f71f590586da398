#include "service/store/schema.h"

#include "service/store/pg_transaction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace carvelo::service {
namespace {

// Holds off every other migration of the same database ("carvelo" in ASCII).
constexpr std::int64_t kMigrationLock = 0x636172'76656c6f;

// Each step is applied once, in order; a released step never changes.
const std::vector<std::string>& steps() {
  static const std::vector<std::string> all = {
      // 1: shops, identity, membership, devices, grants, and the ledger's tables.
      R"sql(
-- The identifiers the device accepts; the store refuses anything else outright.
CREATE DOMAIN carvelo_id AS text CHECK (VALUE ~ '^[A-Za-z0-9_-]{1,80}$');
CREATE DOMAIN carvelo_uid AS text CHECK (VALUE ~ '^[A-Za-z0-9_:@.-]{1,128}$');
CREATE DOMAIN carvelo_role AS text
  CHECK (VALUE IN ('owner', 'manager', 'cashier', 'inventoryOperator', 'viewer'));
CREATE TABLE shop (
  id carvelo_id PRIMARY KEY,
  name text NOT NULL CHECK (length(name) BETWEEN 1 AND 200),
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active')),
  timezone text NOT NULL DEFAULT 'Asia/Kathmandu',
  journal_head bigint NOT NULL DEFAULT 0 CHECK (journal_head >= 0),
  next_expense_index bigint NOT NULL DEFAULT 1 CHECK (next_expense_index >= 1),
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE app_user (
  uid carvelo_uid PRIMARY KEY,
  email text NOT NULL CHECK (length(email) BETWEEN 3 AND 320),
  password_hash text NOT NULL,
  disabled boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX app_user_email_key ON app_user (lower(email));
CREATE TABLE refresh_token (
  hash text PRIMARY KEY,
  uid text NOT NULL REFERENCES app_user (uid) ON DELETE CASCADE,
  expires_at timestamptz NOT NULL
);
CREATE INDEX refresh_token_uid ON refresh_token (uid);
-- uid is not a foreign key: with an external identity the users live elsewhere.
CREATE TABLE member (
  shop_id text NOT NULL REFERENCES shop (id),
  uid carvelo_uid NOT NULL,
  role carvelo_role NOT NULL,
  status text NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  auth_epoch bigint NOT NULL DEFAULT 1 CHECK (auth_epoch >= 1),
  PRIMARY KEY (shop_id, uid)
);
CREATE INDEX member_uid ON member (uid);
CREATE TABLE device (
  shop_id text NOT NULL REFERENCES shop (id),
  device_id carvelo_id NOT NULL,
  uid text NOT NULL,
  display_name text NOT NULL CHECK (length(display_name) <= 200),
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'revoked')),
  last_seq bigint NOT NULL DEFAULT 0 CHECK (last_seq >= 0),
  registered_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, device_id)
);
CREATE TABLE grant_issued (
  grant_id text PRIMARY KEY,
  shop_id text NOT NULL,
  device_id text NOT NULL,
  uid text NOT NULL,
  role text NOT NULL,
  auth_epoch bigint NOT NULL,
  actions text NOT NULL,
  kid text NOT NULL,
  iat bigint NOT NULL,
  exp bigint NOT NULL CHECK (exp > iat),
  FOREIGN KEY (shop_id, device_id) REFERENCES device (shop_id, device_id)
);
CREATE INDEX grant_issued_device ON grant_issued (shop_id, device_id);
-- One entry per accepted operation; cursor counts up per shop from 1 (shop.journal_head is the last).
CREATE TABLE journal (
  shop_id text NOT NULL REFERENCES shop (id),
  cursor bigint NOT NULL CHECK (cursor >= 1),
  operation_id text NOT NULL,
  device_id text NOT NULL,
  device_seq bigint NOT NULL CHECK (device_seq >= 1),
  uid text NOT NULL,
  operation text NOT NULL,
  result text NOT NULL,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, cursor),
  UNIQUE (shop_id, operation_id),
  UNIQUE (shop_id, device_id, device_seq),
  FOREIGN KEY (shop_id, device_id) REFERENCES device (shop_id, device_id)
);
-- The current state of each record, its version counting its accepted changes.
CREATE TABLE ledger_record (
  shop_id text NOT NULL REFERENCES shop (id),
  collection text NOT NULL,
  record_id text NOT NULL,
  version bigint NOT NULL CHECK (version >= 1),
  cursor bigint NOT NULL,
  body text NOT NULL,
  PRIMARY KEY (shop_id, collection, record_id),
  FOREIGN KEY (shop_id, cursor) REFERENCES journal (shop_id, cursor)
);
)sql",
      // 2: failed sign-ins of the built-in identity, counted per address for throttling.
      R"sql(
CREATE TABLE failed_sign_in (
  email text NOT NULL,
  at bigint NOT NULL
);
CREATE INDEX failed_sign_in_email_at ON failed_sign_in (email, at);
)sql",
      // 3: the shop journal as devices read it back, the ledger's records in their wire form, and the
      // issued invoice serials (the tables of step 1 were never written).
      R"sql(
DROP TABLE ledger_record;
DROP TABLE journal;
-- One entry per decided operation, accepted or in conflict; cursor counts up per shop from 1 without gaps
-- (shop.journal_head is the last). operation is the text the device pushed; entry_bytes is the size of the
-- entry as a pull page carries it.
CREATE TABLE journal (
  shop_id text NOT NULL REFERENCES shop (id),
  cursor bigint NOT NULL CHECK (cursor >= 1),
  operation_id text NOT NULL,
  device_id text NOT NULL,
  uid text NOT NULL,
  seq bigint NOT NULL CHECK (seq >= 1),
  status text NOT NULL CHECK (status IN ('accepted', 'conflict')),
  conflict_code text CHECK ((status = 'accepted') = (conflict_code IS NULL)),
  operation text NOT NULL,
  effects text NOT NULL,
  acceptance text CHECK ((status = 'accepted') = (acceptance IS NOT NULL)),
  review_required boolean NOT NULL,
  entry_bytes integer NOT NULL CHECK (entry_bytes > 0),
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (shop_id, cursor),
  UNIQUE (shop_id, operation_id),
  UNIQUE (shop_id, device_id, seq),
  FOREIGN KEY (shop_id, device_id) REFERENCES device (shop_id, device_id)
);
-- The current state of each record in its canonical wire form; version counts its accepted changes.
CREATE TABLE ledger_record (
  shop_id text NOT NULL REFERENCES shop (id),
  collection text NOT NULL,
  record_id text NOT NULL,
  ref_key text NOT NULL,
  version bigint NOT NULL CHECK (version >= 1),
  record text NOT NULL,
  PRIMARY KEY (shop_id, collection, record_id),
  UNIQUE (shop_id, ref_key)
);
-- The last issued invoice serial of each fiscal year of a shop.
CREATE TABLE invoice_serial (
  shop_id text NOT NULL REFERENCES shop (id),
  fiscal_year integer NOT NULL,
  last_serial bigint NOT NULL CHECK (last_serial >= 1),
  PRIMARY KEY (shop_id, fiscal_year)
);
)sql",
      // 4: what the ledger's working sets look records up by, kept beside each record's text: a batch's medicine
      // and stock, a sale's customer and open balance, a purchase line's supplier, the invoice key of sales and
      // purchases, the invoice of
      // lines, payments, returns and receipts, the line of returns and movements, a reversal's expense, the
      // name key of parties and medicines; receipts and opening balances take a per-shop position.
      R"sql(
ALTER TABLE ledger_record
  ADD COLUMN medicine_id text GENERATED ALWAYS AS
    (CASE WHEN collection = 'batches' THEN record::jsonb ->> 'medicineId' END) STORED,
  ADD COLUMN stock bigint GENERATED ALWAYS AS
    (CASE WHEN collection = 'batches' THEN (record::jsonb ->> 'quantity')::bigint END) STORED,
  ADD COLUMN customer_id text GENERATED ALWAYS AS
    (CASE WHEN collection = 'sales' THEN record::jsonb ->> 'customerId' END) STORED,
  ADD COLUMN open_minor bigint GENERATED ALWAYS AS
    (CASE WHEN collection = 'sales'
     THEN (record::jsonb ->> 'totalMinor')::bigint - (record::jsonb ->> 'paidMinor')::bigint END) STORED,
  ADD COLUMN supplier_id text GENERATED ALWAYS AS
    (CASE WHEN collection = 'purchaseLines' THEN record::jsonb ->> 'supplierId' END) STORED,
  ADD COLUMN invoice_key text GENERATED ALWAYS AS
    (CASE WHEN collection IN ('sales', 'purchases') THEN record::jsonb ->> 'invoiceKey' END) STORED,
  ADD COLUMN invoice_id text GENERATED ALWAYS AS
    (CASE WHEN collection IN ('saleLines', 'purchaseLines', 'payments', 'returns') THEN record::jsonb ->> 'invoiceId'
          WHEN collection = 'receipts' THEN record::jsonb ->> 'saleId' END) STORED,
  ADD COLUMN line_id text GENERATED ALWAYS AS
    (CASE WHEN collection IN ('returns', 'stockMovements') THEN record::jsonb ->> 'lineId' END) STORED,
  ADD COLUMN expense_id text GENERATED ALWAYS AS
    (CASE WHEN collection = 'reversals' THEN record::jsonb ->> 'expenseId' END) STORED,
  ADD COLUMN name_key text GENERATED ALWAYS AS
    (CASE WHEN collection IN ('parties', 'medicines') THEN record::jsonb ->> 'nameKey' END) STORED,
  ADD COLUMN position bigint;
CREATE INDEX ledger_record_batch_stock ON ledger_record (shop_id, medicine_id, stock) WHERE medicine_id IS NOT NULL;
CREATE INDEX ledger_record_sale_open ON ledger_record (shop_id, customer_id) WHERE open_minor > 0;
CREATE INDEX ledger_record_supplier_line ON ledger_record (shop_id, supplier_id) WHERE supplier_id IS NOT NULL;
CREATE INDEX ledger_record_invoice_key ON ledger_record (shop_id, collection, invoice_key)
  WHERE invoice_key IS NOT NULL;
CREATE INDEX ledger_record_invoice ON ledger_record (shop_id, invoice_id) WHERE invoice_id IS NOT NULL;
CREATE INDEX ledger_record_line ON ledger_record (shop_id, line_id) WHERE line_id IS NOT NULL;
CREATE INDEX ledger_record_reversal_expense ON ledger_record (shop_id, expense_id) WHERE expense_id IS NOT NULL;
CREATE INDEX ledger_record_name ON ledger_record (shop_id, collection, name_key) WHERE name_key IS NOT NULL;
-- The last position each shop gave a record of a positional collection.
CREATE TABLE ledger_position (
  shop_id text NOT NULL REFERENCES shop (id),
  collection text NOT NULL,
  last_position bigint NOT NULL CHECK (last_position >= 0),
  PRIMARY KEY (shop_id, collection)
);
)sql",
      // 5: shop ids no longer than a device keeps in its business list. Not validated against the shops
      // already made, which keep working for the devices that still reach them.
      R"sql(
ALTER TABLE shop ADD CONSTRAINT shop_id_device_bound CHECK (id ~ '^[A-Za-z0-9_-]{1,64}$') NOT VALID;
)sql",
      // 6: refresh tokens keep the sign-in they descend from, and a rotated one is kept spent until it expires,
      // so that its reuse revokes the whole sign-in. A token issued before is a sign-in of its own.
      R"sql(
ALTER TABLE refresh_token ADD COLUMN family text, ADD COLUMN spent boolean NOT NULL DEFAULT false;
UPDATE refresh_token SET family = hash;
ALTER TABLE refresh_token ALTER COLUMN family SET NOT NULL;
CREATE INDEX refresh_token_family ON refresh_token (family);
)sql",
      // 7: failed sign-ins are counted in the service's memory per client address, no longer here per account.
      R"sql(
DROP TABLE failed_sign_in;
)sql",
  };
  return all;
}

}  // namespace

int latestSchemaVersion() { return static_cast<int>(steps().size()); }

int migrateSchema(pg::Connection& connection) {
  // Read committed: once the lock is ours, each statement sees what the
  // process that held it before committed.
  return pg::runTransaction(
      connection,
      [](pg::Connection& c) {
        c.exec("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
        c.execScript(
            "CREATE TABLE IF NOT EXISTS schema_version ("
            " version integer PRIMARY KEY CHECK (version >= 1),"
            " applied_at timestamptz NOT NULL DEFAULT now())");
        const int before = static_cast<int>(
            c.exec("SELECT coalesce(max(version), 0) AS version FROM schema_version").integer(0, "version"));
        if (before > latestSchemaVersion()) {
          throw pg::Error("", "The database schema is version " + std::to_string(before) +
                                  ", newer than this program's version " + std::to_string(latestSchemaVersion()) + ".");
        }
        for (int version = before + 1; version <= latestSchemaVersion(); ++version) {
          c.execScript(steps()[static_cast<std::size_t>(version - 1)]);
          c.exec("INSERT INTO schema_version (version) VALUES ($1)", {version});
        }
        return before;
      },
      pg::Isolation::readCommitted);
}

}  // namespace carvelo::service
