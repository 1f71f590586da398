/*
 * Splits a benchmark's time by event type: notify adds the duration of each outermost delivery to
 * the bucket kindOf picks. Wall and processor time accumulate separately over the spans between
 * start and stop. countEventTimes publishes the totals as counters and then clears them, so it
 * belongs after the last stop.
 */
#include "ui/event_clock.h"

#include <QEvent>
#include <QPaintEvent>
#include <QRect>
#include <QRegion>

#include <ctime>

#include <benchmark/benchmark.h>

namespace carvelo::bench {

namespace event_clock {

// The clock belongs to the calling thread, so start and stop must run on the same one for their
// difference to mean anything.
std::int64_t threadProcessorNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

EventClock::Kind kindOf(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return EventClock::input;
    case QEvent::MetaCall:
    case QEvent::FutureCallOut:
      return EventClock::queued;
    case QEvent::DeferredDelete:
      return EventClock::teardown;
    case QEvent::LayoutRequest:
      return EventClock::layout;
    case QEvent::PolishRequest:
    case QEvent::Polish:
      return EventClock::polish;
    case QEvent::UpdateRequest:
    case QEvent::Paint:
      return EventClock::paint;
    case QEvent::Timer:
      return EventClock::timers;
    default:
      return EventClock::other;
  }
}

}  // namespace event_clock

bool EventClock::notify(QObject* receiver, QEvent* event) {
  // Comes before the depth check so that paints nested in another delivery count too; a 100 by 20
  // rectangle adds 2000.
  if (running_ && event->type() == QEvent::Paint) {
    for (const QRect& part : static_cast<QPaintEvent*>(event)->region()) {
      paintedPixels_ += static_cast<std::int64_t>(part.width()) * part.height();
    }
  }
  // Only the outermost delivery: what it sends on is part of it.
  if (depth_ > 0 || !running_) return QApplication::notify(receiver, event);
  const Kind kind = event_clock::kindOf(event->type());
  QElapsedTimer clock;
  clock.start();
  // A 5 ms click that includes a 2 ms nested paint adds 5 ms to input and nothing to paint.
  ++depth_;
  const bool handled = QApplication::notify(receiver, event);
  --depth_;
  spent_[kind] += clock.nsecsElapsed();
  return handled;
}

void EventClock::clear() {
  spent_.fill(0);
  elapsed_ = 0;
  processor_ = 0;
  paintedPixels_ = 0;
}

void EventClock::start() {
  running_ = true;
  since_.start();
  processorAtStart_ = event_clock::threadProcessorNanoseconds();
}

void EventClock::stop() {
  if (!running_) return;
  running_ = false;
  elapsed_ += since_.nsecsElapsed();
  processor_ += event_clock::threadProcessorNanoseconds() - processorAtStart_;
}

void countEventTimes(benchmark::State& state) {
  EventClock* clock = EventClock::instance();
  if (!clock) return;
  // Indexed by EventClock::Kind, so the order must match that enum.
  static constexpr const char* kNames[] = {"inputMs",  "queuedMs", "teardownMs", "layoutMs",
                                           "polishMs", "paintMs",  "timersMs",   "otherMs"};
  double busy = 0;
  for (int kind = 0; kind < EventClock::kinds; ++kind) {
    const double spent = clock->milliseconds(static_cast<EventClock::Kind>(kind));
    busy += spent;
    state.counters[kNames[kind]] = benchmark::Counter(spent, benchmark::Counter::kAvgIterations);
  }
  // With 100 ms elapsed and 70 ms in events, 30 ms remains, reported as 3 over 10 iterations; work
  // done outside event delivery lands here too.
  state.counters["asleepMs"] =
      benchmark::Counter(clock->elapsedMilliseconds() - busy, benchmark::Counter::kAvgIterations);
  state.counters["paintedKpx"] = benchmark::Counter(clock->paintedKilopixels(), benchmark::Counter::kAvgIterations);
  state.counters["mainCpuMs"] = benchmark::Counter(clock->processorMilliseconds(), benchmark::Counter::kAvgIterations);
  clock->clear();
}

}  // namespace carvelo::bench
