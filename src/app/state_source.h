#pragma once

#include "app/async_value.h"

#include <QObject>

namespace carvelo {

// The reload rules every state source shares. A source computes nothing
// until it is first read. Marking it stale (an invalidation or a changed
// dependency) runs it again on the next turn of the event loop, or at once
// when it is read before that; several marks before then give one run.
class StateSource : public QObject {
  Q_OBJECT

 public:
  explicit StateSource(QObject* parent = nullptr);

  void invalidate() { markStale(LoadCause::invalidated); }
  void markStale(LoadCause cause);

  // Stops for good: no run, no signal. Used when the last watcher leaves.
  void dispose();
  bool isDisposed() const { return disposed_; }

 signals:
  // The published value changed.
  void changed();
  // A new run started: anything waiting on the previous result must wait
  // on the new one.
  void restarted();

 protected:
  // Runs the computation now when it never ran or is stale.
  void refreshIfStale();
  virtual void start(LoadCause cause) = 0;
  virtual void stop() {}
  // Marks the span in which the computation itself runs.
  void setComputing(bool computing) { computing_ = computing; }

 private:
  bool started_ = false;
  bool stale_ = false;
  bool scheduled_ = false;
  bool disposed_ = false;
  bool computing_ = false;
  LoadCause pendingCause_ = LoadCause::first;
};

}  // namespace carvelo
