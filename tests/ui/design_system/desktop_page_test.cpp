/*
 * Checks the frame that DesktopPage puts around its content: margins that depend on the width, a
 * child stretched to fill the rest, and a scroll bar standing in the margin. The scroll position
 * follows the page id: a new id returns to the top, the same id keeps the place, and a
 * PageStorageBucket carries the offset over to a rebuilt page.
 */
#include "ui/design_system/desktop_page.h"

#include "design_test_support.h"
#include "ui/design_system/page_storage.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace carvelo {
namespace desktop_page_test {

// Content that asks for a fixed height.
QWidget* tallContent(int height) {
  auto* content = new QWidget;
  // As a minimum it lets the page stretch the content but not squeeze it, so 3000 in a 600 tall
  // window has to scroll.
  content->setMinimumHeight(height);
  return content;
}

TEST(DesktopPageTest, SpacingIsTwentyFourFromElevenHundredWide) {
  EXPECT_EQ(desktopPageSpacing(1099), 16);
  EXPECT_EQ(desktopPageSpacing(1100), 24);
  EXPECT_EQ(desktopPageSpacing(600), 16);
}

TEST(DesktopPageTest, ChildFillsTheInnerAreaExactlyWideAndAtLeastTall) {
  testing::Surroundings surroundings(false, 2.0);
  auto* child = tallContent(100);
  auto* page = new DesktopPage(QStringLiteral("sales"), child);
  surroundings.show(page, 1000, 700);
  EXPECT_EQ(page->objectName(), QStringLiteral("page-viewport-sales"));
  EXPECT_EQ(page->scrollArea()->objectName(), QStringLiteral("page-scroll-sales"));
  // The breakpoint ignores the text scale.
  EXPECT_EQ(page->spacing(), 16);
  EXPECT_EQ(child->width(), 1000 - 32);
  // The content asks for only 100, but is stretched to the 668 left between the two margins of 16.
  EXPECT_EQ(child->height(), 700 - 32);
  // The bar shows even though this content fits and there is nothing to scroll.
  EXPECT_TRUE(page->scrollBar()->isVisible());

  surroundings.resize(1200, 700);
  // At text scale 2.0 a scaled breakpoint would lie at 2200, and 1200 would still get 16.
  EXPECT_EQ(page->spacing(), 24);
  EXPECT_EQ(child->width(), 1200 - 48);
}

// A button at the content's right edge stays whole: the bar stands in the margin beside it.
TEST(DesktopPageTest, TheScrollBarCoversNoneOfTheContent) {
  // One width for each of the two spacings, as the bar must fit into the narrower margin too.
  for (const int width : {1000, 1440}) {
    SCOPED_TRACE(width);
    testing::Surroundings surroundings;
    auto* child = tallContent(3000);
    auto* page = new DesktopPage(QStringLiteral("medicines"), child);
    surroundings.show(page, width, 700);
    const QRect content(child->mapTo(page, QPoint(0, 0)), child->size());
    const QRect bar = page->scrollBar()->geometry();
    EXPECT_TRUE(page->scrollBar()->isVisible());
    EXPECT_GT(bar.left(), content.right());
    EXPECT_LE(bar.right(), page->width() - 1);
  }
}

TEST(DesktopPageTest, ANewPageIdGoesBackToTheTopAndTheSameIdKeepsThePlace) {
  testing::Surroundings surroundings;
  auto* page = new DesktopPage(QStringLiteral("party-a"), tallContent(3000));
  surroundings.show(page, 900, 600);
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  // setValue stops at the maximum, so without enough range the 400 below would not be reached.
  ASSERT_GT(bar->maximum(), 500);
  // Moving the page's bar must move the scroll area's own bar, which is the one read here.
  page->scrollBar()->setValue(400);
  EXPECT_EQ(bar->value(), 400);

  page->setPageId(QStringLiteral("party-a"));
  testing::settle();
  EXPECT_EQ(bar->value(), 400);

  page->setPageId(QStringLiteral("party-b"));
  EXPECT_EQ(bar->value(), 400);  // only after the next frame
  testing::settle();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(page->objectName(), QStringLiteral("page-viewport-party-b"));
}

TEST(DesktopPageTest, TheScrollOffsetIsKeptInThePageStorage) {
  testing::Surroundings surroundings;
  auto* holder = new QWidget;
  // The bucket sits on the holder, outside the page, and so outlives the deletion of the first
  // page.
  PageStorageBucket* bucket = PageStorageBucket::ensureOn(holder);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* first = new DesktopPage(QStringLiteral("stock"), tallContent(3000));
  layout->addWidget(first);
  surroundings.show(holder, 900, 600);
  first->scrollBar()->setValue(250);
  EXPECT_EQ(bucket->read(QStringLiteral("page-scroll-stock")).toInt(), 250);

  // A page rebuilt under the same storage comes back to where it was.
  delete first;
  auto* second = new DesktopPage(QStringLiteral("stock"), tallContent(3000));
  layout->addWidget(second);
  second->show();
  testing::settle();
  EXPECT_EQ(second->scrollArea()->verticalScrollBar()->value(), 250);
}

}  // namespace desktop_page_test
}  // namespace carvelo
