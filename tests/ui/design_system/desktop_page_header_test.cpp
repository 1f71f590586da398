/*
 * Checks when a DesktopPageHeader puts its action beside the texts and when below them, first
 * through the two free functions and then on a shown header resized across the limit.
 */
#include "ui/design_system/desktop_page_header.h"

#include "design_test_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace desktop_page_header_test {

TEST(DesktopPageHeaderTest, RuleAndActionWidth) {
  // The limit grows with the text scale: 760 * 1.5 = 1140, so 1139 is still too narrow. The action
  // keeps its wanted width up to 42 percent of the header, here 420 of 1000.
  EXPECT_FALSE(desktopHeaderSideBySide(759, 1));
  EXPECT_TRUE(desktopHeaderSideBySide(760, 1));
  EXPECT_FALSE(desktopHeaderSideBySide(1139, 1.5));
  EXPECT_EQ(desktopHeaderActionWidth(1000, 200), 200);
  EXPECT_EQ(desktopHeaderActionWidth(1000, 600), 420);
}

TEST(DesktopPageHeaderTest, ActionStandsBesideFromSevenHundredSixty) {
  testing::Surroundings surroundings;
  auto* action = new QPushButton(QStringLiteral("New sale"));
  auto* header = new DesktopPageHeader(QStringLiteral("Sales"), QStringLiteral("Today"), action);
  surroundings.show(header, 760);
  EXPECT_TRUE(header->isSideBySide());
  // QRect::right() is the last pixel inside, so 759 means flush with the edge of a 760 wide
  // header.
  EXPECT_EQ(action->geometry().right(), 759);
  EXPECT_EQ(header->titleLabel()->font().pixelSize(), 24);
  EXPECT_EQ(header->subtitleLabel()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF596C88));

  surroundings.resize(759);
  EXPECT_FALSE(header->isSideBySide());
  EXPECT_EQ(action->x(), 0);
  EXPECT_GE(action->y(), header->subtitleLabel()->parentWidget()->geometry().bottom() + 12);
}

TEST(DesktopPageHeaderTest, WithoutAnActionOnlyTheTexts) {
  testing::ensureApplication();
  DesktopPageHeader header(QStringLiteral("Sales"), QStringLiteral("Today"));
  EXPECT_EQ(header.action(), nullptr);
  EXPECT_FALSE(header.isSideBySide());
  EXPECT_TRUE(header.findChildren<QPushButton*>().isEmpty());
}

}  // namespace desktop_page_header_test
}  // namespace carvelo
