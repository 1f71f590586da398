/*
 * Checks that a message shown next to a row of buttons never shifts the buttons, whether it fits
 * beside them or has to go below. The message starts hidden, the button's place is noted, and then
 * a short and a long text are shown in turn. Places are compared in the page's coordinates because
 * the widgets may sit in nested containers.
 */
#include "ui/design_system/page_parts.h"

#include "design_test_support.h"
#include "ui/design_system/wrapping_label.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace page_parts_test {

TEST(PageParts, AMessageBesideTheButtonsComesAndGrowsWithoutMovingThem) {
  // The row's width, and whether the message stands beside the buttons.
  const struct {
    int width;
    bool beside;
  } cases[] = {{900, true}, {360, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    testing::Surroundings surroundings;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* confirm = new QPushButton(QStringLiteral("Confirm sale"));
    auto* message = new WrappingLabel;
    message->hide();
    // 280 is the least width the message accepts beside the buttons; in the 360 page too little is
    // left for that, so it goes below.
    column->addWidget(besideButtons(rowOf({confirm}, 12), message, 280));
    auto* below = new QPushButton(QStringLiteral("Below"));
    column->addWidget(below);
    // The stretch takes the spare height, so the widgets above it are not pulled apart.
    column->addStretch();
    surroundings.show(page, c.width, 600);
    const QPoint button = confirm->mapTo(page, QPoint(0, 0));

    // A sentence, then one long enough to wrap over several lines.
    for (const int repeats : {1, 12}) {
      message->setText(QStringList(repeats, QStringLiteral("Quantity exceeds the sellable stock.")).join(u' '));
      message->show();
      // Showing the message and changing its text only request a new layout; the places are read
      // once that has run.
      testing::settle();
      EXPECT_EQ(confirm->mapTo(page, QPoint(0, 0)), button) << repeats;
      const QRect place(message->mapTo(page, QPoint(0, 0)), message->size());
      EXPECT_GT(place.height(), 0);
      // The wrapped text needs this much height at the width it was given; less would cut off
      // lines.
      EXPECT_GE(place.height(), message->heightForWidth(place.width())) << "the whole sentence shows";
      if (c.beside) {
        EXPECT_EQ(place.top(), button.y()) << "beside the buttons, from their top";
        EXPECT_GT(place.left(), confirm->mapTo(page, QPoint(confirm->width(), 0)).x());
        EXPECT_GE(place.width(), 280);
      } else {
        EXPECT_GT(place.top(), button.y() + confirm->height()) << "below the buttons";
      }
      // QRect::bottom() is the last row inside the rectangle, so a widget directly below already
      // passes.
      EXPECT_GT(below->mapTo(page, QPoint(0, 0)).y(), place.bottom()) << "what follows makes room";
    }
  }
}

}  // namespace page_parts_test
}  // namespace carvelo
