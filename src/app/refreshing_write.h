#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QFuture>

#include <exception>
#include <functional>

class QObject;

namespace carvelo {

class AppScope;

// Starts a repository write (a throw counts as a failed write) and completes
// with its outcome, unchanged. After a success the shared refresh runs first
// (inventory revision, then the dashboard), on `owner`, which lives with the
// root scope: the views reload even when the screen that started the write
// has closed. `ended` sees the failure, or null after a success, before the
// caller does.
QFuture<SnapshotPtr> refreshingWrite(AppScope& scope, QObject* owner, const std::function<QFuture<SnapshotPtr>()>& start,
                                     std::function<void(std::exception_ptr failure)> ended);

}  // namespace carvelo
