#pragma once

#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QRect;

namespace carvelo {

// A painted chart as screen readers explore it: one focusable element with
// a label, a hint and the value of what is selected, stepped forward and
// back. The painted parts are not children of it.
class ExplorableChart {
 public:
  virtual ~ExplorableChart() = default;

  virtual QString chartLabel() const = 0;
  virtual QString chartHint() const = 0;
  virtual QString chartValue() const = 0;
  // The value a step forward (d = 1) or back (d = -1) would show.
  virtual QString steppedChartValue(int d) const = 0;
  virtual void stepChart(int d) = 0;
  virtual bool chartFocused() const = 0;
};

// Makes every widget that is an ExplorableChart known to screen readers as
// such; later calls do nothing.
void installChartAccessibility();

// The keys of a chart with `count` points and the keyboard: the arrows step,
// Home and End select the ends, Escape clears the selection, Enter and Space
// select the first point while none is. False for any other key.
bool chartKeyPressed(int key, std::optional<int> selected, int count, const std::function<void(int)>& step,
                     const std::function<void(std::optional<int>)>& select);

// The outline a focused chart draws over what it painted.
void paintChartFocus(QPainter& painter, const QRect& rect);

}  // namespace carvelo
