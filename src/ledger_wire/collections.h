#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The collections of the hosted ledger and how the local store names them.
// The device and the service both read these, so the names live only here.
namespace carvelo::wire {

inline constexpr QStringView kMedicines = u"medicines";
inline constexpr QStringView kBatches = u"batches";
inline constexpr QStringView kOpeningBalances = u"openingBalances";
inline constexpr QStringView kParties = u"parties";
inline constexpr QStringView kSales = u"sales";
inline constexpr QStringView kPurchases = u"purchases";
inline constexpr QStringView kSaleLines = u"saleLines";
inline constexpr QStringView kPurchaseLines = u"purchaseLines";
inline constexpr QStringView kStockMovements = u"stockMovements";
inline constexpr QStringView kPayments = u"payments";
inline constexpr QStringView kReceipts = u"receipts";
inline constexpr QStringView kReturns = u"returns";
inline constexpr QStringView kExpenses = u"expenses";
inline constexpr QStringView kReversals = u"reversals";
inline constexpr QStringView kPreferences = u"preferences";
inline constexpr QStringView kReminders = u"reminders";

// Local names that are not wire collections: the supplier list and the
// ledger maps.
inline constexpr QStringView kSuppliers = u"suppliers";
inline constexpr QStringView kSettings = u"settings";
inline constexpr QStringView kReminderStatuses = u"reminderStatuses";
inline constexpr QStringView kSaleCustomers = u"saleCustomers";
inline constexpr QStringView kExpenseLabels = u"expenseLabels";
inline constexpr QStringView kCommands = u"commands";

// The one preferences record's id, locally and on the wire.
inline constexpr QStringView kShopRecordId = u"shop";

inline constexpr std::size_t kWireCollectionCount = 16;

// The sixteen wire collections in contract order (medicines ... reminders).
const std::array<QStringView, kWireCollectionCount>& wireCollections();

// The same collections in the order an accepted entry's effects are
// applied: parties first, so that every record finds the parties it names.
const std::array<QStringView, kWireCollectionCount>& applyOrder();

bool isWireCollection(QStringView name);

// The collection's position in applyOrder(), or -1.
int applyRank(QStringView collection);

// The wire collection of a local record-effect collection: "suppliers" ->
// parties, "settings" -> preferences, "reminderStatuses" -> reminders, any
// other name unchanged (the caller checks isWireCollection).
QString wireCollectionOf(const QString& localCollection);

// The ledger maps that never reach the wire: "commands", "expenseLabels" and
// "saleCustomers". Their effects are skipped, never refused.
bool isOffContractLedgerMap(QStringView localCollection);

// The ledger-map kinds a write unit can carry ("saleCustomers",
// "expenseLabels", "settings", "reminderStatuses").
bool isLedgerMapKind(QStringView kind);

// The workspace table that stores a collection's records ("suppliers"
// included), or nothing for preferences, reminders and the ledger maps.
std::optional<QString> recordTableOf(QStringView collection);

// Receipts, expenses and opening balances have no id of their own: the
// local store knows them by their position in the table named here.
std::optional<QString> positionalTableOf(QStringView collection);

// "<table>:<ordinal>", the local id of a positional record.
QString positionalLocalId(const QString& table, qint64 ordinal);

}  // namespace carvelo::wire
