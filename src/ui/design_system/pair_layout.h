#pragma once

#include "ui/design_system/item_list_layout.h"

#include <functional>
#include <utility>

namespace carvelo {

// Two items side by side when the width allows it, else one above the
// other. The rule, the widths of a row and the gaps come from the owner, so
// headings, page headers and panel pairs share one layout.
class PairLayout : public ItemListLayout {
 public:
  struct Rules {
    // Whether the two items stand in one row at this width.
    std::function<bool(int width)> sideBySide;
    // The widths of the first and second item in a row of this width.
    std::function<std::pair<int, int>(int width, const QLayoutItem& first, const QLayoutItem& second)> rowWidths;
    int rowGap = 16;
    int columnGap = 16;
    // Stacked, the second item keeps its preferred width at the start.
    bool stackedSecondAtStart = false;
    // In a row the shorter item is centred on the taller one, else top-aligned.
    bool rowCentered = false;
  };

  PairLayout(QWidget* parent, Rules rules);

  // Only these two are placed; a stray item added otherwise is kept, not leaked.
  void setItems(QWidget* first, QWidget* second);
  bool isSideBySide() const;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  static int itemHeight(const QLayoutItem& item, int width);
  QRect place(const QRect& rect, bool apply) const;

  Rules rules_;
};

}  // namespace carvelo
