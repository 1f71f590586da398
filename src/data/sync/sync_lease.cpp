#include "data/sync/sync_lease.h"

#include "data/local/local_database.h"
#include "data/sync/sync_time.h"

#include <optional>

namespace carvelo {

namespace {

// An end that cannot be read may belong to a cycle still at work: it holds
// until its owner writes the row again.
bool leaseStillHeld(const QString& storedEnd, const DateTime& now) {
  const std::optional<DateTime> end = DateTime::parseIso(storedEnd);
  return !end || end->fieldMicros() > now.fieldMicros();
}

}  // namespace

bool SyncLease::acquire(LocalDatabase& database, const DateTime& now) const {
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  sqlite::Statement held = connection.prepare("SELECT expires_at FROM sync_lease WHERE id=1");
  if (held.step() && leaseStillHeld(held.columnText(0), now)) {
    transaction.commit();
    return false;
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
  QString end;
  {
    // Ended before the update, so that no read outlives it outside a transaction.
    sqlite::Statement held = connection.prepare("SELECT expires_at FROM sync_lease WHERE id=1 AND owner=?");
    held.bind(1, owner_);
    if (!held.step()) throw SyncLeaseLostException();
    end = held.columnText(0);
  }
  if (!leaseStillHeld(end, now)) throw SyncLeaseLostException();
  // Only the row as it was read: another worker that took the lease since
  // then has written another owner or end.
  connection.prepare("UPDATE sync_lease SET expires_at=? WHERE id=1 AND owner=? AND expires_at=?")
      .bind(1, syncTimestamp(secondsAfter(now, kSeconds)))
      .bind(2, owner_)
      .bind(3, end)
      .run();
  if (sqlite3_changes(connection.handle()) != 1) throw SyncLeaseLostException();
}

void SyncLease::release(LocalDatabase& database) const {
  database.connection().prepare("DELETE FROM sync_lease WHERE id=1 AND owner=?").bind(1, owner_).run();
}

}  // namespace carvelo
