#include "service/store/ledger_store.h"

#include "ledger_wire/canonical_json.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"
#include "service/store/pg_error.h"

namespace carvelo::service {
namespace {

// A PostgreSQL array literal of texts; every element quoted, quotes and backslashes escaped.
std::string textArray(const std::vector<std::string>& texts) {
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
  if (referenceKeys.empty()) return held;
  const pg::Result result =
      connection_.exec("SELECT ref_key, version FROM ledger_record WHERE shop_id = $1 AND ref_key = ANY($2::text[])",
                       {shopId, textArray(referenceKeys)});
  for (int row = 0; row < result.rows(); ++row) held.emplace(result.text(row, 0), result.integer(row, 1));
  return held;
}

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
    if (!result.isNull(row, 3)) record.position = result.integer(row, 3);
    record.record = result.text(row, 4);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<StoredLedgerRecord> LedgerStore::lockByReferenceKeys(const std::string& shopId,
                                                                 const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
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
  return lock("medicine_id = ANY($2::text[]) AND stock > 0", {shopId, textArray(medicineIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOpenSales(const std::string& shopId,
                                                           const std::vector<std::string>& customerIds) {
  if (customerIds.empty()) return {};
  return lock("customer_id = ANY($2::text[]) AND open_minor > 0", {shopId, textArray(customerIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockSupplierLines(const std::string& shopId,
                                                               const std::string& supplierId) {
  return lock("supplier_id = $2", {shopId, supplierId});
}

std::vector<StoredLedgerRecord> LedgerStore::lockByInvoiceKey(const std::string& shopId, const std::string& collection,
                                                              const std::string& invoiceKey) {
  return lock("collection = $2 AND invoice_key = $3", {shopId, collection, invoiceKey});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOfInvoices(const std::string& shopId,
                                                            const std::vector<std::string>& invoiceIds) {
  if (invoiceIds.empty()) return {};
  return lock("invoice_id = ANY($2::text[])", {shopId, textArray(invoiceIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockOfLines(const std::string& shopId,
                                                         const std::vector<std::string>& lineIds) {
  if (lineIds.empty()) return {};
  return lock("line_id = ANY($2::text[])", {shopId, textArray(lineIds)});
}

std::vector<StoredLedgerRecord> LedgerStore::lockExpenseAt(const std::string& shopId, std::int64_t index) {
  return lock("collection = 'expenses' AND position = $2", {shopId, index});
}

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
  return lock("collection = $2 AND name_key = $3", {shopId, collection, nameKey});
}

std::vector<StoredLedgerRecord> LedgerStore::lockBatchesOf(const std::string& shopId, const std::string& medicineId) {
  return lock("medicine_id = $2", {shopId, medicineId});
}

void LedgerStore::write(const std::string& shopId, const std::vector<wire::LedgerEffect>& effects) {
  for (const wire::LedgerEffect& effect : effects) {
    const std::string collection = toStd(effect.collection);
    const std::string recordId = toStd(effect.recordId);
    const pg::Result written = connection_.exec(
        "INSERT INTO ledger_record (shop_id, collection, record_id, ref_key, version, record)"
        " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (shop_id, collection, record_id) DO UPDATE"
        " SET version = EXCLUDED.version, record = EXCLUDED.record"
        " WHERE ledger_record.version = EXCLUDED.version - 1 RETURNING (xmax = 0) AS inserted",
        {shopId, collection, recordId, toStd(wire::referenceKey(effect.collection, effect.recordId)), effect.version,
         wire::canonicalJsonText(effect.record)});
    // A new record starts at 1; a held one moves only to its next version.
    if (written.rows() != 1 || (written.boolean(0, 0) && effect.version != 1)) {
      throw pg::Error("", "The record " + collection + "/" + recordId + " is not at the version before " +
                              std::to_string(effect.version) + ".");
    }
    if (!written.boolean(0, 0)) continue;
    if (effect.collection == wire::kExpenses) {
      connection_.exec(
          "UPDATE ledger_record SET position = $4 WHERE shop_id = $1 AND collection = $2 AND record_id = $3",
          {shopId, collection, recordId, effect.record.at("index").get<std::int64_t>()});
    } else if (effect.collection == wire::kReceipts || effect.collection == wire::kOpeningBalances) {
      connection_.exec(
          "UPDATE ledger_record SET position = $4 WHERE shop_id = $1 AND collection = $2 AND record_id = $3",
          {shopId, collection, recordId, drawPosition(shopId, collection)});
    }
  }
}

}  // namespace carvelo::service
