#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdint>

namespace benchmark {
class State;
}

namespace carvelo::bench {

// The benchmarks' application object, which also notes where the main
// thread's time goes by the kind of event it was handling: the input
// itself (and all it did at once, a page built on a click), queued calls
// (answers from workers and their continuations, queued signals), pages and widgets taken down,
// layouts, polish requests, paints and timers. What is left of a wait is
// the thread asleep, waiting for a worker.
class EventClock : public QApplication {
 public:
  enum Kind { input, queued, teardown, layout, polish, paint, timers, other, kinds };

  EventClock(int& argc, char** argv) : QApplication(argc, argv) {}

  static EventClock* instance() { return dynamic_cast<EventClock*>(QCoreApplication::instance()); }

  bool notify(QObject* receiver, QEvent* event) override;

  // Forgets what was counted.
  void clear();
  // Counts from `start` to `stop` only.
  void start();
  void stop();
  // Milliseconds counted in each kind, and in all.
  double milliseconds(Kind kind) const { return static_cast<double>(spent_[kind]) / 1e6; }
  double elapsedMilliseconds() const { return static_cast<double>(elapsed_) / 1e6; }
  // The main thread's own processor time, whatever else the machine runs.
  double processorMilliseconds() const { return static_cast<double>(processor_) / 1e6; }
  // Thousands of pixels the widgets painted, each widget counting the part
  // of itself it painted: what a wait repaints, whatever the machine's load.
  double paintedKilopixels() const { return static_cast<double>(paintedPixels_) / 1e3; }

 private:
  std::array<std::int64_t, kinds> spent_{};
  std::int64_t elapsed_ = 0;
  std::int64_t processor_ = 0;
  std::int64_t paintedPixels_ = 0;
  std::int64_t processorAtStart_ = 0;
  QElapsedTimer since_;
  bool running_ = false;
  int depth_ = 0;
};

// Counts while it stands.
class EventClockSpan {
 public:
  EventClockSpan() {
    if (EventClock* clock = EventClock::instance()) clock->start();
  }
  ~EventClockSpan() {
    if (EventClock* clock = EventClock::instance()) clock->stop();
  }
  EventClockSpan(const EventClockSpan&) = delete;
  EventClockSpan& operator=(const EventClockSpan&) = delete;
};

// Adds what the clock counted to the benchmark's counters, as means over
// its iterations, and clears it.
void countEventTimes(benchmark::State& state);

}  // namespace carvelo::bench
