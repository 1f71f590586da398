/*
 * Holds the current version of the ledger records of each shop and guards their changes. The lock
 * methods differ only in their condition and share one query that returns the matching rows locked
 * in a fixed order. A caller can lock and read the records an operation touches, work out the
 * effects, and pass them to write, which stores them in one statement and throws unless each
 * record was at the version before. The columns the lock methods filter by, such as stock or
 * invoice_id, are not set by write, so the queries rely on the database keeping them in step with
 * the record.
 */
#include "service/store/ledger_store.h"

#include "ledger_wire/canonical_json.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"
#include "service/store/pg_error.h"

#include <optional>
#include <set>
#include <utility>

namespace carvelo::service {
namespace {

// A PostgreSQL array literal of texts; every element quoted, quotes and backslashes escaped.
std::string textArray(const std::vector<std::string>& texts) {
  // Two texts a"b and c become {"a\"b","c"}, and no texts become {}. Because each element is
  // quoted, a comma, a brace or the word NULL inside an id stays plain text.
  std::string literal = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) literal += ',';
    literal += '"';
    for (char c : texts[i]) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

}  // namespace

std::map<std::string, std::int64_t> LedgerStore::versions(const std::string& shopId,
                                                          const std::vector<std::string>& referenceKeys) {
  std::map<std::string, std::int64_t> held;
  // No keys means no matches, so the round trip is spared; the list-based lock methods do the
  // same.
  if (referenceKeys.empty()) return held;
  const pg::Result result =
      connection_.exec("SELECT ref_key, version FROM ledger_record WHERE shop_id = $1 AND ref_key = ANY($2::text[])",
                       {shopId, textArray(referenceKeys)});
  // A key named twice still matches its row once. A key absent from the map means the shop has no
  // such record, which differs from any stored version.
  for (int row = 0; row < result.rows(); ++row) held.emplace(result.text(row, 0), result.integer(row, 1));
  return held;
}

// The condition is pasted into the SQL, so it must be fixed text from this class, with values
// passed in params. Parameter $1 is the shop id and the condition's own start at $2. A condition
// with a top-level OR would need parentheses, or it would reach past the shop filter.
std::vector<StoredLedgerRecord> LedgerStore::lock(const std::string& condition, const std::vector<pg::Param>& params) {
  const pg::Result result = connection_.exec(
      "SELECT collection, record_id, version, position, record FROM ledger_record WHERE shop_id = $1 AND " + condition +
          " ORDER BY collection, record_id FOR UPDATE",
      params);
  std::vector<StoredLedgerRecord> records;
  records.reserve(static_cast<std::size_t>(result.rows()));
  for (int row = 0; row < result.rows(); ++row) {
    StoredLedgerRecord record;
    record.collection = result.text(row, 0);
    record.recordId = result.text(row, 1);
    record.version = result.integer(row, 2);
    // Position 0 is a real position, so a record without one keeps an empty optional instead of 0.
    if (!result.isNull(row, 3)) record.position = result.integer(row, 3);
    record.record = result.text(row, 4);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<StoredLedgerRecord> LedgerStore::lockByReferenceKeys(const std::string& shopId,
                                                                 const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  // A reference key covers collection and id together, so one call can lock records of several
  // collections.
  return lock("ref_key = ANY($2::text[])", {shopId, textArray(keys)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockByIds(const std::string& shopId, const std::string& collection,
                                                       const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  return lock("collection = $2 AND record_id = ANY($3::text[])", {shopId, collection, textArray(ids)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockStockedBatches(const std::string& shopId,
                                                                const std::vector<std::string>& medicineIds) {
  if (medicineIds.empty()) return {};
  // A batch sold down to 0 is skipped, so the result cannot show that a medicine has no batches at
  // all; lockBatchesOf leaves out the stock test.
  return lock("medicine_id = ANY($2::text[]) AND stock > 0", {shopId, textArray(medicineIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOpenSales(const std::string& shopId,
                                                           const std::vector<std::string>& customerIds) {
  if (customerIds.empty()) return {};
  // Sales with nothing left to pay are neither locked nor returned.
  return lock("customer_id = ANY($2::text[]) AND open_minor > 0", {shopId, textArray(customerIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockSupplierLines(const std::string& shopId,
                                                               const std::string& supplierId) {
  return lock("supplier_id = $2", {shopId, supplierId});
}

std::vector<StoredLedgerRecord> LedgerStore::lockByInvoiceKey(const std::string& shopId, const std::string& collection,
                                                              const std::string& invoiceKey) {
  // The collection is part of the test because the key alone does not tell a sale from a purchase.
  return lock("collection = $2 AND invoice_key = $3", {shopId, collection, invoiceKey});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOfInvoices(const std::string& shopId,
                                                            const std::vector<std::string>& invoiceIds) {
  if (invoiceIds.empty()) return {};
  // The rows of several collections come back in one list, grouped by collection through the sort,
  // not by invoice.
  return lock("invoice_id = ANY($2::text[])", {shopId, textArray(invoiceIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOfLines(const std::string& shopId,
                                                         const std::vector<std::string>& lineIds) {
  if (lineIds.empty()) return {};
  return lock("line_id = ANY($2::text[])", {shopId, textArray(lineIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockExpenseAt(const std::string& shopId, std::int64_t index) {
  // Receipts and opening balances have positions too, so the collection must be fixed here. For an
  // expense the position is the index that write copied from its record.
  return lock("collection = 'expenses' AND position = $2", {shopId, index});
}

// The first draw inserts the counter at 0 and returns 0; the next ones return 1, 2 and so on. The
// upsert also locks the counter row, so a second transaction drawing for the same shop and
// collection waits until the first ends, which is what keeps the numbers without gaps or repeats.
std::int64_t LedgerStore::drawPosition(const std::string& shopId, const std::string& collection) {
  return connection_
      .exec(
          "INSERT INTO ledger_position (shop_id, collection, last_position) VALUES ($1, $2, 0)"
          " ON CONFLICT (shop_id, collection) DO UPDATE SET last_position = ledger_position.last_position + 1"
          " RETURNING last_position",
          {shopId, collection})
      .integer(0, 0);
}

std::int64_t LedgerStore::unitsOfOtherBatches(const std::string& shopId, const std::vector<std::string>& batchIds) {
  return connection_
      .exec(
          "SELECT COALESCE(SUM(stock), 0)::bigint FROM ledger_record"
          " WHERE shop_id = $1 AND collection = 'batches' AND NOT (record_id = ANY($2::text[]))",
          {shopId, textArray(batchIds)})
      .integer(0, 0);
}

std::vector<StoredLedgerRecord> LedgerStore::lockReversalsOfExpense(const std::string& shopId,
                                                                    const std::string& expenseId) {
  return lock("expense_id = $2", {shopId, expenseId});
}

std::vector<StoredLedgerRecord> LedgerStore::lockByNameKey(const std::string& shopId, const std::string& collection,
                                                           const std::string& nameKey) {
  // The key is matched as given, so the caller must pass it in the same normal form as the stored
  // one.
  return lock("collection = $2 AND name_key = $3", {shopId, collection, nameKey});
}

std::vector<StoredLedgerRecord> LedgerStore::lockBatchesOf(const std::string& shopId, const std::string& medicineId) {
  return lock("medicine_id = $2", {shopId, medicineId});
}

void LedgerStore::write(const std::string& shopId, const std::vector<wire::LedgerEffect>& effects) {
  if (effects.empty()) return;
  // One statement for all the effects: a push writes about eight records an operation, and a round trip each
  // was most of its time. A new record is the one at version 1, so its position is known before it is written.
  std::vector<std::string> collections, recordIds, keys, records;
  std::string versions = "{";
  std::string positions = "{";
  for (const wire::LedgerEffect& effect : effects) {
    const std::string collection = toStd(effect.collection);
    collections.push_back(collection);
    recordIds.push_back(toStd(effect.recordId));
    keys.push_back(toStd(wire::referenceKey(effect.collection, effect.recordId)));
    records.push_back(wire::canonicalJsonText(effect.record));
    // Comparing addresses finds the first effect, which takes no comma; it works because the loop
    // binds to the elements and not to copies.
    if (&effect != &effects.front()) {
      versions += ',';
      positions += ',';
    }
    versions += std::to_string(effect.version);
    std::optional<std::int64_t> position;
    if (effect.version == 1 && effect.collection == wire::kExpenses) {
      // Taken from the record and not drawn here: the caller has to put the index into the record
      // beforehand.
      position = effect.record.at("index").get<std::int64_t>();
    } else if (effect.version == 1 &&
               (effect.collection == wire::kReceipts || effect.collection == wire::kOpeningBalances)) {
      position = drawPosition(shopId, collection);
    }
    // Later versions pass NULL, which is harmless: the update below sets only version and record,
    // so a held record keeps its position.
    positions += position ? std::to_string(*position) : "NULL";
  }
  // A held record at version 2 accepts only an effect at version 3; any other is skipped and
  // returns no row. A record named twice in one call makes PostgreSQL reject the statement, since
  // an upsert may not touch a row twice.
  const pg::Result written = connection_.exec(
      "INSERT INTO ledger_record (shop_id, collection, record_id, ref_key, version, record, position)"
      " SELECT $1, e.collection, e.record_id, e.ref_key, e.version, e.record, e.position"
      " FROM unnest($2::text[], $3::text[], $4::text[], $5::bigint[], $6::text[], $7::bigint[])"
      " AS e(collection, record_id, ref_key, version, record, position)"
      " ON CONFLICT (shop_id, collection, record_id) DO UPDATE"
      " SET version = EXCLUDED.version, record = EXCLUDED.record"
      " WHERE ledger_record.version = EXCLUDED.version - 1"
      " RETURNING collection, record_id, (xmax = 0) AS inserted, version",
      {shopId, textArray(collections), textArray(recordIds), textArray(keys), versions + "}", textArray(records),
       positions + "}"});
  // A new record starts at 1; a held one moves only to its next version.
  std::set<std::pair<std::string, std::string>> stored;
  for (int row = 0; row < written.rows(); ++row) {
    // In PostgreSQL xmax is 0 on a row just inserted and set on one updated by this upsert.
    // Inserted at version 1 or updated to version 3 passes. Inserted at version 3, with no earlier
    // record held, does not, although the row was written.
    if (written.boolean(row, 2) == (written.integer(row, 3) == 1)) {
      stored.emplace(written.text(row, 0), written.text(row, 1));
    }
  }
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (!stored.contains({collections[i], recordIds[i]})) {
      // The other effects are already written at this point, so the caller must let the error end
      // the transaction. The first failing effect in input order is the one named.
      throw pg::Error("", "The record " + collections[i] + "/" + recordIds[i] + " is not at the version before " +
                              std::to_string(effects[i].version) + ".");
    }
  }
}

}  // namespace carvelo::service
