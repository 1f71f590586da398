/*
 * Answers repeated height queries from a ring of four measured widths. Each query compares the
 * label's present properties with those of the last measurement and empties the ring when they
 * differ; style, font and polish events empty it too.
 */
#include "ui/design_system/wrapping_label.h"

#include <QEvent>

#include <utility>

namespace carvelo {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

WrappingLabel::Measure WrappingLabel::measure() const {
  return {text(),       textFormat(),      font(),        alignment(), layoutDirection(), margin(), indent(),
          frameWidth(), contentsMargins(), minimumSize(), wordWrap()};
}

int WrappingLabel::heightForWidth(int width) const {
  Measure now = measure();
  if (!(now == measured_)) {
    measured_ = std::move(now);
    heights_.fill(Height{});
  }
  for (const Height& kept : heights_) {
    if (kept.width == width) return kept.height;
  }
  const int height = QLabel::heightForWidth(width);
  // Slots are overwritten in turn: after widths 100, 200, 300 and 400, a new width of 500 replaces
  // 100.
  heights_[nextHeight_] = {width, height};
  nextHeight_ = (nextHeight_ + 1) % heights_.size();
  return height;
}

bool WrappingLabel::event(QEvent* event) {
  switch (event->type()) {
    // The style may change what the text is measured with.
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Polish:
      // Emptied before QLabel handles the event, so a height asked for meanwhile is measured anew.
      heights_.fill(Height{});
      break;
    default:
      break;
  }
  return QLabel::event(event);
}

}  // namespace carvelo
