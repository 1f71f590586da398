#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QFuture>

#include <exception>
#include <functional>

class QObject;

namespace carvelo {

class AppScope;

// How a write ended: the repository's own snapshot after a success, or the
// failure.
struct WriteOutcome {
  SnapshotPtr snapshot;
  std::exception_ptr failure;
};

// What a finished write refreshes.
enum class WriteRefresh {
  // The inventory revision, then the dashboard, after a success only.
  afterSuccess,
  // The same after a failure too: a hosted action the server refused or
  // queued has still changed what the workspace keeps.
  afterAnyOutcome,
  // The dashboard alone, after a success: a hosted draft moves no stock.
  dashboardAfterSuccess,
};

// Starts a repository write (a throw counts as a failed write) and completes
// with its outcome, unchanged. The refresh runs first, on `owner`; an owner
// that lives with the root scope refreshes the views even when the screen
// that started the write has closed. `ended` sees the outcome before the
// caller does.
QFuture<SnapshotPtr> refreshingWrite(AppScope& scope, QObject* owner,
                                     const std::function<QFuture<SnapshotPtr>()>& start,
                                     std::function<void(const WriteOutcome& outcome)> ended,
                                     WriteRefresh refresh = WriteRefresh::afterSuccess);

}  // namespace carvelo
