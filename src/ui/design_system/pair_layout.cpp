/*
 * Lays two items in one row or stacks them, as the owner's rules decide for the width at hand.
 * Measuring and placing run through the same arithmetic, so the height reported for a width is the
 * height used at it. Sizes are zero until both items are set.
 */
#include "ui/design_system/pair_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace carvelo {

PairLayout::PairLayout(QWidget* parent, Rules rules) : ItemListLayout(parent), rules_(std::move(rules)) {
  setContentsMargins(0, 0, 0, 0);
}

void PairLayout::setItems(QWidget* first, QWidget* second) {
  addChildWidget(first);
  addChildWidget(second);
  // The V2 item keeps the heights it measured until the widget changes, so
  // a deep page is not measured again on every pass.
  items_ = {new QWidgetItemV2(first), new QWidgetItemV2(second)};
  invalidate();
}

bool PairLayout::isSideBySide() const { return items_.size() == 2 && rules_.sideBySide(contentsRect().width()); }

int PairLayout::itemHeight(const QLayoutItem& item, int width) {
  if (item.isEmpty()) return 0;
  const int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
  // A height-for-width answer below the item's minimum is raised to that minimum.
  return std::max(height, item.minimumSize().height());
}

QSize PairLayout::sizeHint() const {
  if (items_.size() != 2) return {0, 0};
  const QSize a = items_[0]->sizeHint();
  const QSize b = items_[1]->sizeHint();
  const QMargins margins = contentsMargins();
  // This is the width of a row, yet the height follows the rules at that width and may be the
  // stacked one.
  const int width = a.width() + rules_.rowGap + b.width() + margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

QSize PairLayout::minimumSize() const {
  if (items_.size() != 2) return {0, 0};
  // Stacked items need only the wider of the two minimums; the height depends on the width and
  // comes from heightForWidth.
  const int width = std::max(items_[0]->minimumSize().width(), items_[1]->minimumSize().width());
  return {width, 0};
}

int PairLayout::heightForWidth(int width) const {
  if (items_.size() != 2) return 0;
  const QMargins margins = contentsMargins();
  const int inner = std::max(0, width - margins.left() - margins.right());
  return place(QRect(0, 0, inner, 0), false).height() + margins.top() + margins.bottom();
}

void PairLayout::setGeometry(const QRect& rect) {
  // Stores the rectangle that isSideBySide reads back through contentsRect.
  QLayout::setGeometry(rect);
  if (items_.size() == 2) place(rect.marginsRemoved(contentsMargins()), true);
}

QRect PairLayout::place(const QRect& rect, bool apply) const {
  const QLayoutItem& first = *items_[0];
  const QLayoutItem& second = *items_[1];
  const int width = rect.width();
  if (rules_.sideBySide(width)) {
    const auto [firstWidth, secondWidth] = rules_.rowWidths(width, first, second);
    const int firstHeight = itemHeight(first, firstWidth);
    const int secondHeight = itemHeight(second, secondWidth);
    const int rowHeight = std::max(firstHeight, secondHeight);
    if (apply) {
      // The second item ends at the right edge and rowGap is not added here, so rowWidths must
      // leave it free: at width 800, widths 500 and 284 start the second at 516, 16 after the
      // first.
      const int secondX = rect.x() + width - secondWidth;
      // Centred, heights 40 and 100 put the shorter item 30 down.
      const auto top = [&](int height) { return rect.y() + (rules_.rowCentered ? (rowHeight - height) / 2 : 0); };
      items_[0]->setGeometry(QRect(rect.x(), top(firstHeight), firstWidth, firstHeight));
      items_[1]->setGeometry(QRect(secondX, top(secondHeight), secondWidth, secondHeight));
    }
    return {rect.x(), rect.y(), width, rowHeight};
  }
  const int firstHeight = itemHeight(first, width);
  const int secondWidth = rules_.stackedSecondAtStart ? std::min(width, second.sizeHint().width()) : width;
  const int secondHeight = itemHeight(second, secondWidth);
  // A hidden item counts as height 0 and its gap goes too, so no blank strip remains.
  const int gap = first.isEmpty() || second.isEmpty() ? 0 : rules_.columnGap;
  if (apply) {
    items_[0]->setGeometry(QRect(rect.x(), rect.y(), width, firstHeight));
    items_[1]->setGeometry(QRect(rect.x(), rect.y() + firstHeight + gap, secondWidth, secondHeight));
  }
  return {rect.x(), rect.y(), width, firstHeight + gap + secondHeight};
}

}  // namespace carvelo
