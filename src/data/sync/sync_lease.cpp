#include "data/sync/sync_lease.h"

#include "data/local/local_database.h"
#include "data/sync/sync_time.h"

#include <optional>

namespace carvelo {

bool SyncLease::acquire(LocalDatabase& database, const DateTime& now) const {
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  sqlite::Statement held = connection.prepare("SELECT expires_at FROM sync_lease WHERE id=1");
  if (held.step()) {
    // An end that cannot be read holds nobody off: it lapsed as far as anyone can tell.
    const std::optional<DateTime> end = DateTime::parseIso(held.columnText(0));
    if (end && end->fieldMicros() > now.fieldMicros()) {
      transaction.commit();
      return false;
    }
  }
  connection
      .prepare(
          "INSERT INTO sync_lease(id, owner, expires_at) VALUES(1, ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET owner=excluded.owner, expires_at=excluded.expires_at")
      .bind(1, owner_)
      .bind(2, syncTimestamp(secondsAfter(now, kSeconds)))
      .run();
  transaction.commit();
  return true;
}

void SyncLease::renew(LocalDatabase& database, const DateTime& now) const {
  sqlite::Connection& connection = database.connection();
  connection.prepare("UPDATE sync_lease SET expires_at=? WHERE id=1 AND owner=? AND expires_at>?")
      .bind(1, syncTimestamp(secondsAfter(now, kSeconds)))
      .bind(2, owner_)
      .bind(3, syncTimestamp(now))
      .run();
  if (sqlite3_changes(connection.handle()) != 1) throw SyncLeaseLostException();
}

void SyncLease::release(LocalDatabase& database) const {
  database.connection().prepare("DELETE FROM sync_lease WHERE id=1 AND owner=?").bind(1, owner_).run();
}

}  // namespace carvelo
