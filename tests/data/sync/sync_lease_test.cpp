/*
 * Checks who may hold the sync lease when its stored end is in the future, reached or unreadable.
 * Each case writes a row owned by the first worker, lets the second try to take it, and then
 * checks renewal and release on that row. Both workers share one database and differ only in their
 * owner name.
 */
#include "data/sync/sync_lease.h"

#include "data/local/local_database.h"
#include "data/sync/sync_time.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace carvelo;

namespace sync_lease_test {

const DateTime kNow = DateTime::utc(2026, 5, 1, 6);

QString storedEnd(LocalDatabase& database) {
  sqlite::Statement read = database.connection().prepare("SELECT owner || ' ' || expires_at FROM sync_lease");
  return read.step() ? read.columnText(0) : QStringLiteral("none");
}

// An end nobody can read may belong to a cycle that is still running: only
// its owner, who rewrites the row, may go on with it.
TEST(SyncLease, AnEndThatCannotBeReadHoldsTheLeaseForItsOwner) {
  QTemporaryDir dir;
  LocalDatabase database = LocalDatabase::open(dir.filePath(QStringLiteral("replica.sqlite")));
  const SyncLease first(QStringLiteral("first"));
  const SyncLease second(QStringLiteral("second"));
  const struct {
    const char* name;
    QString end;
    bool takenByAnother;
  } cases[] = {
      {"unexpired", syncTimestamp(secondsAfter(kNow, 1)), false},
      {"lapsed", syncTimestamp(kNow), true},
      {"garbage", QStringLiteral("garbage"), false},
      {"empty", QString(""), false},
      {"an impossible day", QStringLiteral("2026-02-30T10:00:00.000Z"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing row 1 gives each case a fresh start, whatever the previous one left behind.
    database.connection()
        .prepare("INSERT OR REPLACE INTO sync_lease(id, owner, expires_at) VALUES(1, 'first', ?)")
        .bind(1, c.end)
        .run();
    EXPECT_EQ(second.acquire(database, kNow), c.takenByAnother);
    if (c.takenByAnother) {
      // After the takeover the former owner must be told to stop, not extend a lease it has lost.
      EXPECT_THROW(first.renew(database, kNow), SyncLeaseLostException);
      continue;
    }
    EXPECT_THROW(second.renew(database, kNow), SyncLeaseLostException);
    // Releasing a lease held by someone else changes nothing, so even an unreadable end is still
    // there afterwards.
    second.release(database);
    EXPECT_EQ(storedEnd(database), "first " + c.end);

    first.renew(database, kNow);
    EXPECT_EQ(storedEnd(database), "first " + syncTimestamp(secondsAfter(kNow, SyncLease::kSeconds)));
    first.release(database);
    EXPECT_EQ(storedEnd(database), "none");
  }
}

}  // namespace sync_lease_test
