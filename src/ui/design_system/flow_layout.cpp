#include "ui/design_system/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace carvelo {

FlowLayout::FlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), horizontalGap_(horizontalGap), verticalGap_(verticalGap) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setGaps(int horizontal, int vertical) {
  horizontalGap_ = horizontal;
  verticalGap_ = vertical;
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (width > 0 ? horizontalGap_ : 0);
    height = std::max(height, hint.height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int inner = std::max(0, width - margins.left() - margins.right());
  return place(QRect(0, 0, inner, 0), false) + margins.top() + margins.bottom();
}

int FlowLayout::rowCount(int width) const {
  int rows = 0;
  place(QRect(0, 0, width, 0), false, &rows);
  return rows;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect.marginsRemoved(contentsMargins()), true);
}

int FlowLayout::place(const QRect& rect, bool apply, int* rows) const {
  int x = rect.x();
  int y = rect.y();
  int rowHeight = 0;
  int rowsUsed = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint().boundedTo(item->maximumSize());
    // An item wider than the whole width gets a row of its own, cut to it.
    const int width = std::min(hint.width(), std::max(1, rect.width()));
    if (x > rect.x() && x + width > rect.x() + rect.width()) {
      x = rect.x();
      y += rowHeight + verticalGap_;
      rowHeight = 0;
    }
    if (x == rect.x()) ++rowsUsed;
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
    if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(width, height)));
    x += width + horizontalGap_;
    rowHeight = std::max(rowHeight, height);
  }
  if (rows) *rows = rowsUsed;
  return rowsUsed == 0 ? 0 : y + rowHeight - rect.y();
}

}  // namespace carvelo
