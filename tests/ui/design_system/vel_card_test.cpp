#include "ui/design_system/vel_card.h"

#include "design_test_support.h"

#include <QImage>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace vel_card_test {

TEST(VelCardTest, ChildSitsInsideThePaddingAndTheBorder) {
  testing::ensureApplication();
  auto* child = new QLabel(QStringLiteral("Stock"));
  VelCard card(child, QMargins(16, 16, 16, 16));
  EXPECT_EQ(card.child(), child);
  EXPECT_EQ(child->parentWidget(), &card);
  EXPECT_EQ(card.layout()->contentsMargins(), QMargins(17, 17, 17, 17));
  card.resize(300, 200);
  card.layout()->activate();
  EXPECT_EQ(child->geometry(), QRect(17, 17, 266, 166));
}

// The card painted whole, and painted again part by part, as a window
// repaints what changed within it: each part looks as in the whole.
TEST(VelCardTest, APartPaintedAloneLooksAsInTheWholeCard) {
  testing::ensureApplication();
  VelCard card(nullptr, QMargins(16, 16, 16, 16));
  card.resize(240, 160);
  QImage whole(card.size(), QImage::Format_ARGB32_Premultiplied);
  whole.fill(Qt::transparent);
  card.render(&whole);
  for (const QRect& part : {QRect(40, 40, 100, 60), QRect(0, 0, 30, 30), QRect(200, 120, 40, 40),
                            QRect(10, 60, 220, 20), QRect(100, 150, 40, 10)}) {
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, part.topLeft(), QRegion(part));
    EXPECT_EQ(image.copy(part), whole.copy(part)) << part.x() << "," << part.y();
  }
}

}  // namespace vel_card_test
}  // namespace carvelo
