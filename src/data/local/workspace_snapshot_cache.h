#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/date_time.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace carvelo {

class LocalDatabase;

// The decoded snapshot of each workspace file this process works on, and
// the one long-lived connection through which the process's operations on
// that file run.
//
// A snapshot is used only while the file is exactly what it was when the
// snapshot was stored. Two signs tell: the revision token that every
// writing transaction of the program renews, and SQLite's data version of
// the file's connection, which moves when any other connection commits
// (an outside SQLite tool, another running copy, a restored copy written
// in place) but never for the connection's own commits. A file replaced
// by another one at the same path is noticed by its identity. Anything
// else and the next operation reads the file again, strictly.
//
// Thread-safe: operations on one file run one at a time.
class WorkspaceSnapshotCache {
 public:
  // The few most recently used files are kept; others are closed.
  static constexpr std::size_t kFiles = 2;
  // The page cache of a file's connection, which keeps the pages its
  // lookups walk (identities, indexes of a large history) at hand.
  static constexpr std::int64_t kConnectionCacheKiB = 64 * 1024;

  static WorkspaceSnapshotCache& instance();

  struct Entry;

  // What an operation sees of the file while it holds it.
  class Session {
   public:
    // The file's connection, at the current schema version.
    LocalDatabase& database();
    // The stored snapshot as of `day` when the file still holds it under
    // `token`; null otherwise, always for a file without a token. Called
    // inside the operation's transaction, once it has read the token: it
    // also notes the file's data version as that transaction sees it, for
    // `store`. Repeated calls with one day give one pointer.
    SnapshotPtr find(const std::optional<QString>& token, const DateTime& day);
    // Whether `find` would answer with a snapshot rather than leave the
    // file to be read from its rows; called inside a transaction too.
    bool holds(const std::optional<QString>& token);
    // Remembers what the file holds under `token`: the state the
    // transaction that called `find` committed, derived by its write.
    void store(const QString& token, SnapshotPtr snapshot);
    // The same for a snapshot the transaction read from the rows; the
    // lookups a write needs are then built for it in the background.
    void storeRead(const QString& token, SnapshotPtr snapshot);
    // Starts building those lookups for a snapshot still being read, while
    // its read checks it; `storeRead` of the same snapshot keeps that work.
    void buildLookupsEarly(SnapshotPtr snapshot);
    // Waits for the lookups being built in the background for the stored
    // snapshot, so that a write derives them instead of building them again.
    void awaitBackgroundWork();
    // Runs `write` with its commits left in the log, which is copied into
    // the file in the background once it returns: for a write that leaves
    // a long log (a page of the journal), whose commit then only syncs the
    // log instead of waiting for the copy as well. Waits first for the copy
    // an earlier such write left, so the log holds at most two.
    void writeWithLogCopiedLater(const std::function<void()>& write);

   private:
    friend class WorkspaceSnapshotCache;
    explicit Session(Entry& entry) : entry_(entry) {}
    void buildInBackground(SnapshotPtr snapshot);
    Entry& entry_;
    std::optional<std::int64_t> seenVersion_;
  };

  // Runs `operation` with the file's connection (opened, and the file
  // created or migrated, on first use). The connection's transaction state
  // is the operation's own business; it must end with none open.
  void run(const QString& path, const std::function<void(Session&)>& operation);

  // For readers on connections of their own (inventory pages): the stored
  // snapshot when the file holds it under `token`, which the caller read
  // inside its own transaction. Null when unknown or busy.
  SnapshotPtr find(const QString& file, const QString& token, const DateTime& day);

  // Waits until the lookups built in the background after a strict read
  // are ready and the logs left to the background are copied; for tests
  // and benchmarks that count a write's own work.
  void waitForBackgroundWork();

  // Forgets every snapshot and closes every connection, once the lookups
  // being built for them are ready. Runs by itself when the application
  // object ends, so that no such work outlives it.
  void clear();
};

}  // namespace carvelo
