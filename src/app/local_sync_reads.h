#pragma once

#include "core/support/json.h"
#include "data/local_sync_status.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

// What the sync monitoring panel reads and records of the scope's workspace
// database, each call on a worker with a connection of its own.
struct LocalSyncReads {
  QString databasePath;
  std::function<QFuture<LocalSyncStatus>()> status;
  std::function<QFuture<Json>(const QString& conflictId)> evidence;
  std::function<QFuture<QString>(const QString& conflictId, const QString& reason)> prepareReview;
  // The repository's first use, which gives a new workspace its shop and
  // device ids.
  std::function<QFuture<void>()> provision;
};

// The reads of the scope's workspace database; none for any other repository.
// Defined in app/session/local_sync_reads.cpp: they read through the sync's
// monitoring, which only the session may include.
std::optional<LocalSyncReads> localSyncReadsOf(AppScope& scope);

}  // namespace carvelo
