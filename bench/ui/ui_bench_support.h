#pragma once

#include "data/demo_repository.h"
#include "support/large_snapshot.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace carvelo::bench {

// Serves the generated three-year shop to an in-memory session.
class LargeShop : public DemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override { return readySnapshot(largeSnapshot(SnapshotScale::full)); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

// One keystroke into a field, with the layout and painting it causes.
inline void press(QWidget* field, Qt::Key key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &up);
  QCoreApplication::processEvents();
}

}  // namespace carvelo::bench
