#pragma once

#include "core/queries/medicine_inventory.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite.h"

#include <QFuture>
#include <QString>

#include <functional>

// The inventory screens' reads answered straight from a workspace database:
// filters, counts, order and paging run in SQL, and only the medicines of
// the page and their batches are decoded. The page equals the one
// MedicineInventory::query gives for the same data on the same day.
namespace carvelo {

class SqliteBusinessRepository;

// Registers on the connection what the page query's SQL calls:
// inventory_key and the collation inventory_text (search keys and UTF-16
// order), inventory_day (a date-time text's calendar day in milliseconds
// since the epoch, NULL for NULL) and inventory_near (1 when a batch
// expiring then is near expiry on `day`, 0 for NULL). A text that is no
// date-time, or a key of anything but a text, fails the statement.
void registerInventoryFunctions(sqlite::Connection& connection, const DateTime& day);

// One page for the query on the calendar day of `day`, inside the caller's
// read transaction; registers the functions itself. Each item's details see
// only the page's medicines and their batches, so their sales, purchase and
// stock histories are empty.
InventoryPage queryInventoryPage(sqlite::Connection& connection, const DateTime& day, const InventoryQuery& query);

// The catalogue alone: every medicine, batch and supplier in stored order,
// with the calendar day of `day` as the reference date and nothing else.
SnapshotPtr readInventoryWorkspace(sqlite::Connection& connection, const DateTime& day);

// The checked read both operations share, on the calling thread: opens the
// database at `path` (migrating it), begins a plain read transaction,
// refuses an unfinished bootstrap or a database of another shop or time
// zone, runs `body` with the connection and the shop day of `now`, and
// commits. A failure rolls back and is raised again; the connection is
// closed on every path.
void readInventory(const QString& path, const LocalWorkspace& workspace, const DateTime& now,
                   const std::function<void(sqlite::Connection&, const DateTime& shopDay)>& body);

// The two inventory reads of one workspace database. Each call takes the
// current instant on the calling thread and runs in a background worker of
// its own with its own connection; failures arrive as failed futures
// carrying the original exception.
class IndexedInventoryRepository {
 public:
  IndexedInventoryRepository(QString path, LocalWorkspace workspace);
  // The same database and workspace as the repository.
  explicit IndexedInventoryRepository(const SqliteBusinessRepository& repository);

  QFuture<InventoryPage> queryInventory(const InventoryQuery& query) const;
  QFuture<SnapshotPtr> loadInventoryWorkspace() const;

  // As of a given instant (UTC), for callers that own the clock.
  QFuture<InventoryPage> queryInventory(const InventoryQuery& query, const DateTime& now) const;
  QFuture<SnapshotPtr> loadInventoryWorkspace(const DateTime& now) const;

 private:
  QString path_;
  LocalWorkspace workspace_;
  std::function<DateTime()> clock_ = &DateTime::nowUtc;
};

}  // namespace carvelo
