/*
 * Places items from left to right and starts a new row when the next one does not fit. place()
 * does the arithmetic for measuring and for moving, so heightForWidth() and setGeometry() agree on
 * the rows. It first collects boxes and row heights and moves items afterwards, because bottom
 * alignment needs the finished height of a row.
 */
#include "ui/design_system/flow_layout.h"

#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>

namespace carvelo {

FlowLayout::FlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : ItemListLayout(parent), horizontalGap_(horizontalGap), verticalGap_(verticalGap) {
  setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setGaps(int horizontal, int vertical) {
  horizontalGap_ = horizontal;
  verticalGap_ = vertical;
  invalidate();
}

void FlowLayout::setBottomAligned(bool bottomAligned) {
  bottomAligned_ = bottomAligned;
  invalidate();
}

// Asks for all items in one row: widths 50 and 70 with a gap of 8 give 128, plus margins.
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

// The largest single item is enough, since each item can stand in a row of its own.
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

// Takes the width inside the margins, unlike heightForWidth(), which subtracts them itself.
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
  struct Placed {
    QLayoutItem* item;
    QRect box;
    int row;
  };
  QVarLengthArray<Placed, 16> placed;
  QVarLengthArray<int, 8> rowHeights;
  int x = rect.x();
  int y = rect.y();
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint().boundedTo(item->maximumSize());
    // An item wider than the whole width gets a row of its own, cut to it.
    const int width = std::min(hint.width(), std::max(1, rect.width()));
    // The first item of a row never wraps, so a wide one leaves no empty row before it. In a width
    // of 200 with a gap of 10, two items of 90 end at 190 and a third starts the next row.
    if (x > rect.x() && x + width > rect.x() + rect.width()) {
      x = rect.x();
      y += rowHeights.last() + verticalGap_;
    }
    if (x == rect.x()) rowHeights.append(0);
    // Asks with the cut width, so a narrowed item that wraps its text can report a greater height.
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
    placed.append({item, QRect(QPoint(x, y), QSize(width, height)), static_cast<int>(rowHeights.size()) - 1});
    x += width + horizontalGap_;
    rowHeights.last() = std::max(rowHeights.last(), height);
  }
  if (apply) {
    for (const Placed& p : placed) {
      // In a row 32 high, an item 20 high drops by 12.
      const int drop = bottomAligned_ ? rowHeights.at(p.row) - p.box.height() : 0;
      p.item->setGeometry(p.box.translated(0, drop));
    }
  }
  if (rows) *rows = static_cast<int>(rowHeights.size());
  // y is the top of the last row, so no gap is counted below it: rows of 30 and 20 with a gap of 8
  // give 58.
  return rowHeights.isEmpty() ? 0 : y + rowHeights.last() - rect.y();
}

}  // namespace carvelo
