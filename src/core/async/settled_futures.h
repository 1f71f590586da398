#pragma once

#include <QFuture>
#include <QList>

namespace carvelo {

// Completes once `future` finished, whatever became of it.
QFuture<void> settled(QFuture<void> future);

// Waits for all of `futures`, whatever becomes of each.
QFuture<void> allSettled(QList<QFuture<void>> futures);

}  // namespace carvelo
