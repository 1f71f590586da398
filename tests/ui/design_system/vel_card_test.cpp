#include "ui/design_system/vel_card.h"

#include "design_test_support.h"
#include "ui/design_system/colors.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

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

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A card whose contents grow (a table with one row more) repaints what came
// into view and its border band, not the parts above that stayed where they
// were; and the window then looks as if painted whole.
TEST(VelCardTest, GrowingContentsRepaintOnlyWhatCameIntoView) {
  testing::ensureApplication();
  QWidget window;
  window.resize(400, 400);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("Medicine inventory"));
  auto* rows = new QWidget;
  rows->setFixedHeight(40);
  column->addWidget(title);
  column->addWidget(rows);
  auto* outer = new QVBoxLayout(&window);
  // As tall as its contents, which keep their heights.
  outer->addWidget(new VelCard(content, QMargins(16, 16, 16, 16)), 0, Qt::AlignTop);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  testing::settle();
  PaintCounter titlePaints(title);

  for (const int height : {80, 60}) {
    titlePaints.paints = 0;
    rows->setFixedHeight(height);
    testing::settle();
    // Grown, the part above is kept as it was painted.
    if (height == 80) {
      EXPECT_EQ(titlePaints.paints, 0);
    }
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Rendered anew, every part painted.
    const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, whole) << height;
  }
}

}  // namespace vel_card_test
}  // namespace carvelo
