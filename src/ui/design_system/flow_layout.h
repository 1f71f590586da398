#pragma once

#include "ui/design_system/item_list_layout.h"

namespace carvelo {

// Items in rows from the start, each at its preferred size, a new row
// whenever the next item would not fit: wrapping rows of buttons, chips and
// tiles.
class FlowLayout : public ItemListLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int horizontalGap = 8, int verticalGap = 8);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

  void setGaps(int horizontal, int vertical);
  // Items stand on their row's bottom line instead of its top, so a button
  // lines up with the fields beside it and not with their captions.
  void setBottomAligned(bool bottomAligned);

  // How many rows the items take at this width.
  int rowCount(int width) const;

 private:
  // Places (or only measures) the items; answers the height used.
  int place(const QRect& rect, bool apply, int* rows = nullptr) const;

  int horizontalGap_;
  int verticalGap_;
  bool bottomAligned_ = false;
};

}  // namespace carvelo
