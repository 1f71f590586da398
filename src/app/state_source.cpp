#include "app/state_source.h"

#include <QMetaObject>

namespace carvelo {

StateSource::StateSource(QObject* parent) : QObject(parent) {}

void StateSource::markStale(LoadCause cause) {
  // A source nobody read yet stays lazy: its first read computes it. A
  // dependency restarted by this source's own run is already what that run
  // uses.
  if (disposed_ || !started_ || computing_) return;
  if (!stale_) pendingCause_ = cause;
  stale_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        refreshIfStale();
      },
      Qt::QueuedConnection);
}

void StateSource::refreshIfStale() {
  if (disposed_) return;
  if (started_ && !stale_) return;
  const LoadCause cause = started_ ? pendingCause_ : LoadCause::first;
  started_ = true;
  stale_ = false;
  start(cause);
}

void StateSource::dispose() {
  if (disposed_) return;
  disposed_ = true;
  stop();
  disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace carvelo
