#include "support/registered_replica.h"

#include "core/records/business_ledger.h"
#include "data/local/sqlite.h"

namespace carvelo::bench {

namespace {

void registerRow(sqlite::Statement& insert, const char* collection, const QString& id,
                 std::optional<qsizetype> ordinal = std::nullopt) {
  insert.reset();
  insert.bindUtf8(1, collection).bind(2, id).bind(3, id);
  if (ordinal) {
    insert.bindInt64(4, *ordinal);
  } else {
    insert.bind(4, nullptr);
  }
  insert.run();
}

template <typename Record>
void registerList(sqlite::Statement& insert, const char* collection, const PersistentList<Record>& list) {
  for (const Record& record : list) registerRow(insert, collection, record.id);
}

void registerPositions(sqlite::Statement& insert, const char* collection, const char* table, qsizetype count) {
  for (qsizetype p = 0; p < count; ++p) {
    registerRow(insert, collection, QLatin1String(table) + QLatin1Char(':') + QString::number(p), p);
  }
}

}  // namespace

void registerEveryRecord(LocalDatabase& database, const DashboardSnapshot& s) {
  sqlite::Statement insert = database.connection().prepare(
      "INSERT OR IGNORE INTO sync_entity(collection,local_id,global_id,local_version,accepted_version,ordinal) "
      "VALUES(?,?,?,1,1,?)");
  registerList(insert, "medicines", s.medicines());
  registerList(insert, "batches", s.batches());
  registerList(insert, "sales", s.sales());
  registerList(insert, "purchases", s.purchases());
  registerList(insert, "saleLines", s.saleLines());
  registerList(insert, "purchaseLines", s.purchaseLines());
  registerList(insert, "stockMovements", s.stockMovements());
  registerList(insert, "parties", s.ledger().parties());
  registerList(insert, "payments", s.ledger().payments());
  registerList(insert, "returns", s.ledger().returns());
  registerList(insert, "reversals", s.ledger().reversals());
  registerPositions(insert, "receipts", "receipt", s.receipts().size());
  registerPositions(insert, "expenses", "expense", s.expenses().size());
  registerPositions(insert, "openingBalances", "opening_stock", s.openingBalances().size());
  if (!s.ledger().settings().isEmpty()) registerRow(insert, "preferences", QStringLiteral("shop"));
  for (const auto& [saleId, status] : s.ledger().reminderStatuses()) registerRow(insert, "reminders", saleId);
  for (const Sale& sale : s.sales()) {
    if (!s.ledger().saleCustomers().contains(sale.id)) registerRow(insert, "parties", legacyCustomerId(sale.customer));
  }
}

}  // namespace carvelo::bench
