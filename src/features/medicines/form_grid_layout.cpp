/*
 * Lays fields out in rows of one or two equal columns and reports the height this takes for a
 * given width. Measuring and placing share place(), so the height promised to the parent and the
 * positions set later follow the same rules. The last measured height is kept until invalidate()
 * or until the width or column count differs.
 */
#include "features/medicines/form_grid_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace carvelo {

FormGridLayout::FormGridLayout(QWidget* parent, std::function<double()> twoColumnsFrom)
    : QLayout(parent), twoColumnsFrom_(std::move(twoColumnsFrom)) {
  setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items, which the layout owns; the widgets in them belong to their parent
// widget.
FormGridLayout::~FormGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FormGridLayout::addWidget(QWidget* widget) {
  addChildWidget(widget);
  // The V2 item keeps the heights it measured until the field changes, so a
  // layout pass elsewhere on the page does not measure the form again.
  items_.append(new QWidgetItemV2(widget));
  invalidate();
}

int FormGridLayout::columnsFor(int width) const { return width >= twoColumnsFrom_() ? 2 : 1; }

void FormGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

// Gives null for an index out of range, which is how Qt finds the end when it walks a layout.
QLayoutItem* FormGridLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FormGridLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FormGridLayout::count() const { return static_cast<int>(items_.size()); }

// The preferred width is that of the widest single field, and the height is what all fields need
// at that width.
QSize FormGridLayout::sizeHint() const {
  int width = 0;
  for (const QLayoutItem* item : items_) width = std::max(width, item->sizeHint().width());
  return {width, heightForWidth(width)};
}

// No minimum height is stated here; the height follows from the width.
QSize FormGridLayout::minimumSize() const {
  int width = 0;
  for (const QLayoutItem* item : items_) width = std::max(width, item->minimumSize().width());
  return {width, 0};
}

int FormGridLayout::heightForWidth(int width) const {
  const int columns = columnsFor(width);
  // The column count is compared as well because the threshold comes from a callback and can
  // change while the width stays the same.
  if (width != measuredWidth_ || columns != measuredColumns_) {
    measuredHeight_ = place(QRect(0, 0, width, 0), false);
    measuredWidth_ = width;
    measuredColumns_ = columns;
  }
  return measuredHeight_;
}

void FormGridLayout::invalidate() {
  // No real width is -1, so the next heightForWidth() measures again.
  measuredWidth_ = -1;
  QLayout::invalidate();
}

void FormGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Returns the height used, and moves the items only when `apply` is set. At width 616 with two
// columns a cell is (616 - 16) / 2 = 300 wide, and the second one starts 316 from the left.
int FormGridLayout::place(const QRect& rect, bool apply) const {
  const int columns = columnsFor(rect.width());
  const int cell = std::max(0, (rect.width() - (columns - 1) * kColumnGap) / columns);
  int y = rect.y();
  int placed = 0;
  QList<QLayoutItem*> row;
  // Ends a row: its height is that of its tallest item, while each item keeps its own height at
  // the top of the row. The gap goes before every row but the first, so two rows of 40 take 40 +
  // 20 + 40 = 100.
  const auto flush = [&] {
    if (placed > 0) y += kRowGap;
    int height = 0;
    for (QLayoutItem* item : row) {
      height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height());
    }
    if (apply) {
      for (int i = 0; i < row.size(); ++i) {
        const int itemHeight = row[i]->hasHeightForWidth() ? row[i]->heightForWidth(cell) : row[i]->sizeHint().height();
        row[i]->setGeometry(QRect(rect.x() + i * (cell + kColumnGap), y, cell, itemHeight));
      }
    }
    y += height;
    placed += static_cast<int>(row.size());
    row.clear();
  };
  for (QLayoutItem* item : items_) {
    // An item counts as empty when its widget is hidden; it takes no cell, and the next field
    // moves up into its place.
    if (item->isEmpty()) continue;
    row.append(item);
    if (row.size() == columns) flush();
  }
  // With two columns and an odd number of fields, the last one is still waiting here.
  if (!row.isEmpty()) flush();
  return y - rect.y();
}

}  // namespace carvelo
