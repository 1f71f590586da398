/*
 * Derives a stable global id for a snapshot's records and inserts them into sync_entity through
 * one prepared statement. registerEveryRecord prepares it and passes it down: lists with record
 * ids go through registerList, lists known by position through registerPositions, and both end in
 * registerRow, which rebinds and runs the statement for one row. Nothing here commits, so the rows
 * last only if the caller's transaction does.
 */
#include "support/registered_replica.h"

#include "core/records/business_ledger.h"
#include "data/local/sqlite.h"

#include <QUuid>

namespace carvelo::bench {

namespace {

// Global ids are UUIDs, as the service gives them: a UUID local id is kept,
// any other becomes a version 5 UUID of "<collection>:<local id>"; a
// walk-in customer's derived id and the preferences' "shop" stay as they
// are, and a reminder takes its sale's.
QString globalIdOf(const char* collection, const QString& id) {
  // Going through "sales" again gives the reminder the very id its sale got, whether that was kept
  // or derived.
  if (qstrcmp(collection, "reminders") == 0) return globalIdOf("sales", id);
  if (qstrcmp(collection, "preferences") == 0 || !QUuid::fromString(id).isNull() ||
      id.startsWith(QLatin1String("legacy-customer:"))) {
    return id;
  }
  // The namespace must stay fixed: the same collection and id then give the same UUID in every
  // run. The collection prefix keeps equal local ids apart, as in "sales:7" and "parties:7".
  static const QUuid kShopNamespace = QUuid::fromString(QLatin1String("6f1d2c3b-4a59-4e8d-9c7b-0a1b2c3d4e5f"));
  return QUuid::createUuidV5(kShopNamespace, QLatin1String(collection) + QLatin1Char(':') + id)
      .toString(QUuid::WithoutBraces);
}

void registerRow(sqlite::Statement& insert, const char* collection, const QString& id,
                 std::optional<qsizetype> ordinal = std::nullopt) {
  insert.reset();
  insert.bindUtf8(1, collection).bind(2, id).bind(3, globalIdOf(collection, id));
  if (ordinal) {
    insert.bindInt64(4, *ordinal);
  } else {
    // SQLite keeps bindings across a reset, so the empty case is bound too; otherwise a row could
    // inherit the ordinal of the row before it.
    insert.bind(4, nullptr);
  }
  // An accepted expense has the service's index, its position.
  if (ordinal && qstrcmp(collection, "expenses") == 0) {
    insert.bindInt64(5, *ordinal);
  } else {
    insert.bind(5, nullptr);
  }
  insert.run();
}

template <typename Record>
void registerList(sqlite::Statement& insert, const char* collection, const PersistentList<Record>& list) {
  for (const Record& record : list) registerRow(insert, collection, record.id);
}

void registerPositions(sqlite::Statement& insert, const char* collection, const char* table, qsizetype count) {
  for (qsizetype p = 0; p < count; ++p) {
    // The third expense, p = 2, gets local id "expense:2", ordinal 2 and server index 2; the third
    // receipt gets "receipt:2" and ordinal 2 but a null server index.
    registerRow(insert, collection, QLatin1String(table) + QLatin1Char(':') + QString::number(p), p);
  }
}

}  // namespace

void registerEveryRecord(LocalDatabase& database, const DashboardSnapshot& s) {
  sqlite::Statement insert = database.connection().prepare(
      "INSERT OR IGNORE INTO sync_entity(collection,local_id,global_id,local_version,accepted_version,ordinal,"
      "server_index) VALUES(?,?,?,1,1,?,?)");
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
    // Sales that resolve to the same customer id ask for the same row again; OR IGNORE lets a
    // repeat that breaks a uniqueness constraint pass without an error.
    if (!s.ledger().saleCustomers().contains(sale.id)) registerRow(insert, "parties", legacyCustomerId(sale.customer));
  }
}

}  // namespace carvelo::bench
