/*
 * Fills rows from left to right and stands each item on the bottom edge of its row. The same
 * routine, place, breaks the rows for heightForWidth, which only measures, and for setGeometry,
 * which also moves the items, so both agree on the height. The layout owns its items until takeAt
 * hands them out, and items that report themselves empty take no room.
 */
#include "features/medicines/wrap_row_layout.h"

#include <QWidget>

#include <algorithm>

namespace carvelo {

WrapRowLayout::WrapRowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), horizontalGap_(horizontalGap), verticalGap_(verticalGap) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass to delete. Deleting a widget's item doesn't delete the
// widget, which belongs to its parent.
WrapRowLayout::~WrapRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapRowLayout::addItem(QLayoutItem* item) { items_.append(item); }

// value() gives null for an index outside the list, which is how Qt's loops over a layout find the
// end.
QLayoutItem* WrapRowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* WrapRowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int WrapRowLayout::count() const { return static_cast<int>(items_.size()); }

QSize WrapRowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += (width > 0 ? horizontalGap_ : 0) + hint.width();
    height = std::max(height, hint.height());
  }
  return {width, height};
}

// The widest single item sets the minimum width, since all others can wrap below it.
QSize WrapRowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  return size;
}

int WrapRowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

void WrapRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int WrapRowLayout::place(const QRect& rect, bool apply) const {
  // Rows first, so that each item can stand on its row's bottom line.
  struct Row {
    QList<QLayoutItem*> items;
    int height = 0;
  };
  QList<Row> rows(1);
  int x = rect.x();
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    const int width = std::min(hint.width(), rect.width());
    // QRect::right() is one less than the true edge, hence the + 1: in a width of 100, items of 44
    // and 44 with a gap of 12 end at 100 and share a row. The first test keeps an item in an empty
    // row however wide it is.
    if (x > rect.x() && x + width > rect.right() + 1) {
      rows.append(Row());
      x = rect.x();
    }
    rows.last().items.append(item);
    rows.last().height = std::max(rows.last().height, hint.height());
    x += width + horizontalGap_;
  }
  int y = rect.y();
  for (const Row& row : rows) {
    if (row.items.isEmpty()) continue;
    if (y > rect.y()) y += verticalGap_;
    int left = rect.x();
    for (QLayoutItem* item : row.items) {
      const QSize hint = item->sizeHint();
      const int width = std::min(hint.width(), rect.width());
      if (apply) item->setGeometry(QRect(QPoint(left, y + row.height - hint.height()), QSize(width, hint.height())));
      left += width + horizontalGap_;
    }
    y += row.height;
  }
  return y - rect.y();
}

}  // namespace carvelo
