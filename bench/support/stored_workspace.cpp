/*
 * Builds benchmark database files on first use and returns their paths afterwards. storedWorkspace
 * reuses a file that carries the seeded mark; otherwise it deletes the leftovers, creates the
 * workspace, then writes the snapshot, the caller's additions and the mark in one transaction.
 */
#include "support/stored_workspace.h"

#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_write_transaction.h"
#include "support/large_snapshot.h"

#include <QDir>
#include <QFile>

namespace carvelo::bench {

namespace {

const QString kSeeded = QStringLiteral("benchSeeded");

}  // namespace

QString keptBenchFile(const QString& name) {
  if (QDir::isAbsolutePath(name)) return name;
  return QDir::temp().filePath(QStringLiteral("v%1-").arg(LocalDatabase::kSchemaVersion) + name);
}

DateTime benchNow() {
  const DateTime day = largeSnapshotReferenceDate();
  return DateTime::utc(day.year(), day.month(), day.day(), 6);
}

QString storedWorkspace(const QString& name, const LocalWorkspace& workspace, const std::function<SnapshotPtr()>& build,
                        const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare) {
  const QString path = keptBenchFile(name);
  // The mark commits together with the data, so a file from an interrupted set-up lacks it and is
  // built again.
  if (QFile::exists(path) && LocalDatabase::open(path).metadata(kSeeded)) return path;
  // The write-ahead log and its index belong to the old file and must not be left beside a new
  // one.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  WorkspaceWriteTransaction::execute(path, workspace, benchNow(), std::nullopt);
  LocalDatabase database = LocalDatabase::open(path);
  // One transaction: the set-up is not what is measured, and a commit per row syncs per row.
  sqlite::Transaction transaction(database.connection());
  const SnapshotPtr snapshot = build();
  SnapshotMapper(database).write(*snapshot);
  if (prepare) prepare(database, *snapshot);
  database.setMetadata(kSeeded, QStringLiteral("1"));
  transaction.commit();
  return path;
}

LocalWorkspace benchWorkspace() { return LocalWorkspace{QStringLiteral("bench-shop"), QStringLiteral("bench-actor")}; }

QString storedShop(SnapshotScale scale) {
  // The scale is part of the name, so shops of different sizes never share a file.
  return storedWorkspace(QStringLiteral("carvelo-bench-%1.sqlite").arg(QLatin1String(scaleName(scale))),
                         benchWorkspace(), [scale] { return largeSnapshot(scale); });
}

}  // namespace carvelo::bench
