#include "data/local/workspace_snapshot_cache.h"

#include "data/local/local_database.h"
#include "data/local/log_checkpointer.h"
#include "data/local/worker_futures.h"
#include "data/write_lookups.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace carvelo {

// Which file a path names: a copy renamed over the path is another file,
// and a connection opened before still reads the old one.
struct WorkspaceFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const WorkspaceFileIdentity&) const = default;
};

namespace {

std::optional<WorkspaceFileIdentity> identityOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return WorkspaceFileIdentity{info.st_dev, info.st_ino};
}

std::int64_t dataVersion(LocalDatabase& database) {
  auto query = database.connection().prepare("PRAGMA data_version");
  query.step();
  return query.columnInt64(0);
}

}  // namespace

struct WorkspaceSnapshotCache::Entry {
  QString file;
  WorkspaceFileIdentity identity;
  // A child process of a fork must not use, or close, its parent's connection.
  pid_t process = 0;
  // Held by the operation that runs on the file.
  std::mutex use;
  std::unique_ptr<LocalDatabase> database;
  QString token;
  std::int64_t version = 0;
  SnapshotPtr snapshot;
  // Holds its own snapshot, so it never needs the entry. Never waited for
  // here: the last entries go with the static destructors, after the thread
  // pool a wait needs; `clear` waits, and runs before the application
  // object ends.
  QFuture<void> background;
  // The snapshot the background work builds for; never kept alive here.
  std::weak_ptr<const DashboardSnapshot> backgroundFor;
  // Started by the first write that leaves its log to it.
  std::unique_ptr<LogCheckpointer> checkpointer;

  ~Entry() {
    // Inherited through a fork: closing the connection would disturb the
    // parent's file, and the checkpointer's thread is the parent's.
    if (process != ::getpid()) {
      (void)database.release();
      (void)checkpointer.release();
    }
  }
};

namespace {

std::mutex& entriesMutex() {
  static std::mutex mutex;
  return mutex;
}

// The entries' work must end while the application object still runs the
// thread pool that waiting on it needs: its destructor calls this routine.
void clearBeforeTheApplicationEnds() {
  static std::atomic<bool> registered{false};
  if (registered.exchange(true)) return;
  qAddPostRoutine([] {
    // A later application object gets the routine anew.
    registered = false;
    WorkspaceSnapshotCache::instance().clear();
  });
}

// Most recently used first.
std::list<std::shared_ptr<WorkspaceSnapshotCache::Entry>>& entries() {
  static std::list<std::shared_ptr<WorkspaceSnapshotCache::Entry>> list;
  return list;
}

// The entry of the file, when it is still the file at the path and this
// process's own; null otherwise. Caller holds entriesMutex().
std::shared_ptr<WorkspaceSnapshotCache::Entry> currentEntry(
    const QString& file, const std::optional<WorkspaceFileIdentity>& identity,
    std::list<std::shared_ptr<WorkspaceSnapshotCache::Entry>>& dropped) {
  auto& list = entries();
  for (auto entry = list.begin(); entry != list.end(); ++entry) {
    if ((*entry)->file != file) continue;
    if (identity && (*entry)->identity == *identity && (*entry)->process == ::getpid()) {
      list.splice(list.begin(), list, entry);
      return list.front();
    }
    dropped.splice(dropped.end(), list, entry);
    return nullptr;
  }
  return nullptr;
}

}  // namespace

WorkspaceSnapshotCache& WorkspaceSnapshotCache::instance() {
  static WorkspaceSnapshotCache cache;
  return cache;
}

void WorkspaceSnapshotCache::run(const QString& path, const std::function<void(Session&)>& operation) {
  // A new file is created by the first open, before it has a canonical name.
  std::unique_ptr<LocalDatabase> opened;
  QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty()) {
    opened = std::make_unique<LocalDatabase>(LocalDatabase::open(path));
    file = QFileInfo(path).canonicalFilePath();
  }
  const std::optional<WorkspaceFileIdentity> identity = identityOf(file);

  std::shared_ptr<Entry> entry;
  // Entries dropped here are freed outside the lock: closing a connection
  // and freeing a large history take a while.
  std::list<std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard lock(entriesMutex());
    entry = currentEntry(file, identity, dropped);
    if (!entry) {
      entry = std::make_shared<Entry>();
      entry->file = file;
      entry->identity = identity.value_or(WorkspaceFileIdentity{});
      entry->process = ::getpid();
      entries().push_front(entry);
      while (entries().size() > kFiles) dropped.splice(dropped.end(), entries(), std::prev(entries().end()));
    }
  }
  clearBeforeTheApplicationEnds();
  // A file replaced at the path: the old connection is closed before the
  // new file is opened, taking the old file's log with it.
  dropped.clear();

  std::unique_lock use(entry->use);
  if (!entry->database) {
    entry->database = opened ? std::move(opened) : std::make_unique<LocalDatabase>(LocalDatabase::open(path));
    entry->database->connection().exec(QStringLiteral("PRAGMA cache_size = %1").arg(-kConnectionCacheKiB));
  }
  Session session(*entry);
  try {
    operation(session);
  } catch (...) {
    // A connection left inside a transaction, or that SQLite failed on, is
    // not trusted again: the next operation opens a new one and reads anew.
    const bool doubtful = entry->database->connection().inTransaction();
    bool sqliteFailure = false;
    try {
      throw;
    } catch (const sqlite::SqliteError&) {
      sqliteFailure = true;
    } catch (...) {
    }
    if (doubtful || sqliteFailure) {
      entry->database.reset();
      entry->snapshot.reset();
    }
    throw;
  }
}

LocalDatabase& WorkspaceSnapshotCache::Session::database() { return *entry_.database; }

bool WorkspaceSnapshotCache::Session::holds(const std::optional<QString>& token) {
  return token && entry_.snapshot && entry_.token == *token && entry_.version == dataVersion(*entry_.database);
}

SnapshotPtr WorkspaceSnapshotCache::Session::find(const std::optional<QString>& token, const DateTime& day) {
  seenVersion_ = dataVersion(*entry_.database);
  if (!token || !entry_.snapshot || entry_.token != *token || entry_.version != *seenVersion_) return nullptr;
  if (!(entry_.snapshot->referenceDate() == day)) {
    entry_.background.waitForFinished();
    entry_.snapshot = entry_.snapshot->onDay(day);
    buildInBackground(entry_.snapshot);
  }
  return entry_.snapshot;
}

void WorkspaceSnapshotCache::Session::store(const QString& token, SnapshotPtr snapshot) {
  // Without the version its transaction saw, the state is not known well enough.
  if (!seenVersion_) return;
  entry_.background.waitForFinished();
  const SnapshotPtr dropped = std::exchange(entry_.snapshot, std::move(snapshot));
  entry_.token = token;
  entry_.version = *seenVersion_;
}

void WorkspaceSnapshotCache::Session::storeRead(const QString& token, SnapshotPtr snapshot) {
  if (!seenVersion_) return;
  if (snapshot && entry_.backgroundFor.lock() == snapshot) {
    // Its lookups are under way already.
    const SnapshotPtr dropped = std::exchange(entry_.snapshot, std::move(snapshot));
    entry_.token = token;
    entry_.version = *seenVersion_;
    return;
  }
  store(token, snapshot);
  buildInBackground(std::move(snapshot));
}

void WorkspaceSnapshotCache::Session::buildLookupsEarly(SnapshotPtr snapshot) {
  buildInBackground(std::move(snapshot));
}

void WorkspaceSnapshotCache::Session::buildInBackground(SnapshotPtr snapshot) {
  entry_.background.waitForFinished();
  entry_.backgroundFor = snapshot;
  // A thread of its own: operations on the pool wait for it, so it must
  // never wait for a place in the pool. A snapshot its read then refuses
  // may be odd anywhere: a failure here only leaves the lookups unbuilt.
  entry_.background = runInFreshWorker<void>(std::function<void()>([snapshot = std::move(snapshot)] {
    try {
      buildWriteLookups(*snapshot);
    } catch (...) {
    }
  }));
}

void WorkspaceSnapshotCache::Session::awaitBackgroundWork() { entry_.background.waitForFinished(); }

void WorkspaceSnapshotCache::Session::writeWithLogCopiedLater(const std::function<void()>& write) {
  // The log starts again from its beginning only at a write that finds it
  // copied whole: writes that come faster than their copies would
  // otherwise grow it without end.
  if (entry_.checkpointer) entry_.checkpointer->waitUntilIdle();
  {
    const sqlite::ScopedPragma noCheckpoint(entry_.database->connection(), "wal_autocheckpoint", 0);
    write();
  }
  if (!entry_.checkpointer) entry_.checkpointer = std::make_unique<LogCheckpointer>(entry_.file);
  entry_.checkpointer->request();
}

SnapshotPtr WorkspaceSnapshotCache::find(const QString& file, const QString& token, const DateTime& day) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(entriesMutex());
    for (const auto& candidate : entries()) {
      if (candidate->file == file && candidate->process == ::getpid()) entry = candidate;
    }
  }
  if (!entry) return nullptr;
  // A busy file is read from its rows rather than waited for.
  std::unique_lock use(entry->use, std::try_to_lock);
  if (!use.owns_lock() || !entry->database || identityOf(file) != std::optional(entry->identity)) return nullptr;
  Session session(*entry);
  return session.find(token, day);
}

void WorkspaceSnapshotCache::waitForBackgroundWork() {
  std::vector<std::shared_ptr<Entry>> all;
  {
    std::lock_guard lock(entriesMutex());
    all.assign(entries().begin(), entries().end());
  }
  for (const auto& entry : all) {
    std::lock_guard use(entry->use);
    entry->background.waitForFinished();
    if (entry->checkpointer) entry->checkpointer->waitUntilIdle();
  }
}

void WorkspaceSnapshotCache::clear() {
  std::list<std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard lock(entriesMutex());
    dropped.swap(entries());
  }
  for (const auto& entry : dropped) {
    // A parent's entry inherited through a fork has no thread here to wait for.
    if (entry->process != ::getpid()) continue;
    std::lock_guard use(entry->use);
    entry->background.waitForFinished();
  }
}

}  // namespace carvelo
