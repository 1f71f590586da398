#pragma once

#include "ledger_wire/ledger_effect.h"
#include "service/store/pg_connection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// One stored record as the ledger holds it: its canonical wire text, version and, for receipts, expenses and
// opening balances, the shop's position of it.
struct StoredLedgerRecord {
  std::string collection;
  std::string recordId;
  std::int64_t version = 0;
  std::optional<std::int64_t> position;
  std::string record;
};

// The current records of each shop's ledger, in canonical wire form. Every call runs inside the caller's
// transaction. Throws pg::Error when the store fails.
class LedgerStore {
 public:
  explicit LedgerStore(pg::Connection& connection) : connection_(connection) {}

  // The version of each of the reference keys the shop holds; keys it does not hold are left out.
  std::map<std::string, std::int64_t> versions(const std::string& shopId,
                                               const std::vector<std::string>& referenceKeys);

  // The records named, locked for the rest of the transaction, in (collection, id) order. Each reads one index:
  // by reference key; by id within a collection; the batches of medicines with stock left; the sales of
  // customers with an open balance; the purchase lines of a supplier; the sales or purchases with an invoice key; the
  // reversals of an expense; the parties or medicines with a name key; every batch of a medicine.
  std::vector<StoredLedgerRecord> lockByReferenceKeys(const std::string& shopId, const std::vector<std::string>& keys);
  std::vector<StoredLedgerRecord> lockByIds(const std::string& shopId, const std::string& collection,
                                            const std::vector<std::string>& ids);
  std::vector<StoredLedgerRecord> lockStockedBatches(const std::string& shopId,
                                                     const std::vector<std::string>& medicineIds);
  std::vector<StoredLedgerRecord> lockOpenSales(const std::string& shopId, const std::vector<std::string>& customerIds);
  std::vector<StoredLedgerRecord> lockSupplierLines(const std::string& shopId, const std::string& supplierId);
  std::vector<StoredLedgerRecord> lockByInvoiceKey(const std::string& shopId, const std::string& collection,
                                                   const std::string& invoiceKey);
  // The lines, payments, returns and receipts of invoices; the movements and returns of lines.
  std::vector<StoredLedgerRecord> lockOfInvoices(const std::string& shopId, const std::vector<std::string>& invoiceIds);
  std::vector<StoredLedgerRecord> lockOfLines(const std::string& shopId, const std::vector<std::string>& lineIds);
  std::vector<StoredLedgerRecord> lockExpenseAt(const std::string& shopId, std::int64_t index);
  std::vector<StoredLedgerRecord> lockReversalsOfExpense(const std::string& shopId, const std::string& expenseId);
  std::vector<StoredLedgerRecord> lockByNameKey(const std::string& shopId, const std::string& collection,
                                                const std::string& nameKey);
  std::vector<StoredLedgerRecord> lockBatchesOf(const std::string& shopId, const std::string& medicineId);

  // The shop's next position of a positional collection, from 0: the index of a new expense, the position of
  // a new receipt or opening balance. A rolled back transaction gives it back.
  std::int64_t drawPosition(const std::string& shopId, const std::string& collection);

  // The units in stock of the shop's batches other than those named.
  std::int64_t unitsOfOtherBatches(const std::string& shopId, const std::vector<std::string>& batchIds);

  // Stores each effect's record at its version: a new record at version 1, a held one only at its next
  // version (anything else is a pg::Error, and the caller's transaction fails). A new receipt or opening
  // balance takes the shop's next position of its collection (drawPosition); an expense's position is its index.
  void write(const std::string& shopId, const std::vector<wire::LedgerEffect>& effects);

 private:
  std::vector<StoredLedgerRecord> lock(const std::string& condition, const std::vector<pg::Param>& params);

  pg::Connection& connection_;
};

}  // namespace carvelo::service
