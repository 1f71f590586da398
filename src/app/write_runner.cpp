/*
 * Admits one write at a time: busy_ is set before the write starts and cleared by the callback
 * handed to refreshingWrite.
 */
#include "app/write_runner.h"

#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/support/errors.h"

#include <utility>

namespace carvelo {

WriteRunner::WriteRunner(AppScope& scope, QString busyText, QObject* parent)
    : QObject(parent), scope_(scope), busyText_(std::move(busyText)) {}

QFuture<SnapshotPtr> WriteRunner::runOne(bool writable, const std::function<QFuture<SnapshotPtr>()>& start) {
  if (busy_) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(busyText_)));
  if (!writable) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kReadOnlyRepositoryText)));

  busy_ = true;
  admitted_ = true;
  // Forgets the previous write's failure; a refused call returns earlier and leaves it in place.
  failure_ = nullptr;
  return refreshingWrite(scope_, this, start, [this](const WriteOutcome& outcome) {
    failure_ = outcome.failure;
    busy_ = false;
  });
}

}  // namespace carvelo
