/*
 * Maps collection names between the local store, the wire and the workspace tables. A local name
 * goes through wireCollectionOf first and is then tested or ranked against applyOrder, the one
 * list behind both isWireCollection and applyRank. The table lookups take the untranslated name,
 * because suppliers have a table of their own.
 */
#include "ledger_wire/collections.h"

#include <algorithm>

namespace carvelo::wire {

const std::array<QStringView, kWireCollectionCount>& wireCollections() {
  static const std::array<QStringView, kWireCollectionCount> names = {
      kMedicines,      kBatches,  kOpeningBalances, kParties, kSales,    kPurchases, kSaleLines,   kPurchaseLines,
      kStockMovements, kPayments, kReceipts,        kReturns, kExpenses, kReversals, kPreferences, kReminders};
  return names;
}

const std::array<QStringView, kWireCollectionCount>& applyOrder() {
  static const std::array<QStringView, kWireCollectionCount> names = {
      kParties,        kMedicines, kBatches,  kOpeningBalances, kSales,    kPurchases, kSaleLines,   kPurchaseLines,
      kStockMovements, kPayments,  kReceipts, kReturns,         kExpenses, kReversals, kPreferences, kReminders};
  return names;
}

bool isWireCollection(QStringView name) { return applyRank(name) >= 0; }

// "parties" gives 0, "medicines" 1 and "reminders" 15. "suppliers" gives -1 until wireCollectionOf
// has turned it into "parties".
int applyRank(QStringView collection) {
  const auto& order = applyOrder();
  const auto found = std::find(order.begin(), order.end(), collection);
  return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

QString wireCollectionOf(const QString& localCollection) {
  if (localCollection == kSuppliers) return kParties.toString();
  if (localCollection == kSettings) return kPreferences.toString();
  if (localCollection == kReminderStatuses) return kReminders.toString();
  return localCollection;
}

bool isOffContractLedgerMap(QStringView localCollection) {
  return localCollection == kCommands || localCollection == kExpenseLabels || localCollection == kSaleCustomers;
}

// Overlaps isOffContractLedgerMap without matching it: "settings" and "reminderStatuses" do reach
// the wire under other names, while "commands" is no kind here.
bool isLedgerMapKind(QStringView kind) {
  return kind == kSaleCustomers || kind == kExpenseLabels || kind == kSettings || kind == kReminderStatuses;
}

std::optional<QString> recordTableOf(QStringView collection) {
  // Fifteen rows: the sixteen wire collections without preferences and reminders, plus suppliers.
  // The array size must change along with the rows.
  static const std::array<std::pair<QStringView, QStringView>, 15> tables = {{
      {kMedicines, u"medicine"},
      {kBatches, u"batch"},
      {kOpeningBalances, u"opening_stock"},
      {kParties, u"party"},
      {kSuppliers, u"supplier"},
      {kSales, u"sale"},
      {kPurchases, u"purchase"},
      {kSaleLines, u"sale_line"},
      {kPurchaseLines, u"purchase_line"},
      {kStockMovements, u"movement"},
      {kPayments, u"payment"},
      {kReceipts, u"receipt"},
      {kReturns, u"return_record"},
      {kExpenses, u"expense"},
      {kReversals, u"expense_reversal"},
  }};
  for (const auto& [name, table] : tables) {
    if (name == collection) return table.toString();
  }
  return std::nullopt;
}

std::optional<QString> positionalTableOf(QStringView collection) {
  if (collection == kReceipts || collection == kExpenses || collection == kOpeningBalances) {
    return recordTableOf(collection);
  }
  return std::nullopt;
}

// Table "receipt" and ordinal 3 give "receipt:3".
QString positionalLocalId(const QString& table, qint64 ordinal) { return table + u':' + QString::number(ordinal); }

}  // namespace carvelo::wire
