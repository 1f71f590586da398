#include "ui/design_system/vel_card.h"

#include "design_test_support.h"
#include "ui/design_system/colors.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>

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

// The box as one rounded rectangle over a faint one a pixel lower, drawn
// whole: what the card must look like, however much of it a paint covers.
QImage wholeBox(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(QRect(QPoint(), size)).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(colors::cardShadow));
  painter.drawRoundedRect(box.translated(0, 1), VelCard::kCornerRadius, VelCard::kCornerRadius);
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor::fromRgba(colors::divider), 1));
  painter.drawRoundedRect(box.adjusted(0, 0, 0, -1), VelCard::kCornerRadius, VelCard::kCornerRadius);
  return image;
}

// The card painted whole, and part by part as a window repaints what
// changed within it: each part looks as in the box drawn whole.
TEST(VelCardTest, EveryPartLooksAsInTheBoxDrawnWhole) {
  testing::ensureApplication();
  VelCard card(nullptr, QMargins(16, 16, 16, 16));
  card.resize(240, 160);
  const QImage whole = wholeBox(card.size());
  for (const QRect& part : {QRect(0, 0, 240, 160), QRect(40, 40, 100, 60), QRect(0, 0, 30, 30), QRect(200, 120, 40, 40),
                            QRect(10, 60, 220, 20), QRect(100, 150, 40, 10)}) {
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, part.topLeft(), QRegion(part), QWidget::RenderFlags());
    EXPECT_EQ(image.copy(part), whole.copy(part)) << part.x() << "," << part.y() << " " << part.width();
  }
}

}  // namespace vel_card_test
}  // namespace carvelo
