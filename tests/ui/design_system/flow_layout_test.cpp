/*
 * Checks how the flow layout breaks boxes of a fixed preferred size into rows and where it puts
 * them. Row count and height are asked for a given width without a layout pass, while positions
 * are read after setGeometry. Both tests use a gap of 10 between items and 5 between rows.
 */
#include "ui/design_system/flow_layout.h"

#include "ui/design_system/design_test_support.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace carvelo {
namespace flow_layout_test {

// A box of a fixed preferred size.
class Box : public QWidget {
 public:
  explicit Box(int width, int height = 20) : width_(width), height_(height) {}
  QSize sizeHint() const override { return {width_, height_}; }

 private:
  int width_;
  int height_;
};

TEST(FlowLayout, WrapsWhenTheNextItemWouldNotFit) {
  testing::ensureApplication();
  QWidget host;
  auto* flow = new FlowLayout(&host, 10, 5);
  QList<Box*> boxes;
  for (int width : {100, 100, 100}) {
    boxes.append(new Box(width));
    flow->addWidget(boxes.last());
  }
  // Three boxes and two gaps need 3 * 100 + 2 * 10 = 320, so this is the narrowest width that
  // holds one row.
  EXPECT_EQ(flow->rowCount(320), 1);
  EXPECT_EQ(flow->heightForWidth(320), 20);
  EXPECT_EQ(flow->rowCount(309), 2);
  // Two rows of 20 plus the gap of 5.
  EXPECT_EQ(flow->heightForWidth(309), 45);
  EXPECT_EQ(flow->rowCount(50), 3) << "an item wider than the row gets a row of its own";
  host.resize(250, 100);
  flow->setGeometry(QRect(0, 0, 250, 100));
  EXPECT_EQ(boxes[1]->geometry(), QRect(110, 0, 100, 20));
  EXPECT_EQ(boxes[2]->geometry(), QRect(0, 25, 100, 20));
  boxes[1]->hide();
  // The two boxes left need 100 + 10 + 100 = 210 of the 250.
  EXPECT_EQ(flow->rowCount(250), 1) << "hidden items take no room";
}

TEST(FlowLayout, BottomAlignedItemsStandOnTheirRowsBottomLine) {
  testing::ensureApplication();
  QWidget host;
  auto* flow = new FlowLayout(&host, 10, 5);
  flow->setBottomAligned(true);
  auto* field = new Box(100, 50);
  auto* button = new Box(60, 30);
  auto* next = new Box(200, 20);
  for (Box* box : {field, button, next}) flow->addWidget(box);
  host.resize(250, 100);
  flow->setGeometry(QRect(0, 0, 250, 100));
  EXPECT_EQ(field->geometry(), QRect(0, 0, 100, 50));
  // The row is as tall as the field, so the button starts at 50 - 30 = 20; the next row starts at
  // 50 + 5 = 55.
  EXPECT_EQ(button->geometry(), QRect(110, 20, 60, 30));
  EXPECT_EQ(next->geometry(), QRect(0, 55, 200, 20)) << "a row alone keeps its own line";
  EXPECT_EQ(flow->heightForWidth(250), 75);
}

}  // namespace flow_layout_test
}  // namespace carvelo
