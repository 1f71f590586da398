/*
 * Checks the padding a mobile page puts around its content and that scrolling it stores the offset
 * in the page storage above it.
 */
#include "ui/design_system/mobile_content_page.h"

#include "design_test_support.h"
#include "ui/design_system/page_storage.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_content_page_test {

TEST(MobileContentPageTest, PaddingAndStoredOffset) {
  testing::Surroundings surroundings(true);
  auto* holder = new QWidget;
  // The bucket sits on the holder, an ancestor of the page, which is where the page looks for one.
  PageStorageBucket* bucket = PageStorageBucket::ensureOn(holder);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* child = new QWidget;
  // Taller than the 640 window, so that an offset of 120 is within the scroll range.
  child->setMinimumHeight(2000);
  auto* page = new MobileContentPage(QStringLiteral("medicines"), child);
  layout->addWidget(page);
  surroundings.show(holder, 360, 640);
  // 16 on the left and right leave 360 - 32 = 328; below the child the padding is 28.
  EXPECT_EQ(child->geometry(), QRect(16, 16, 328, child->height()));
  EXPECT_EQ(page->scrollArea()->widget()->height(), child->height() + 16 + 28);
  page->scrollArea()->verticalScrollBar()->setValue(120);
  EXPECT_EQ(bucket->read(QStringLiteral("mobile-page-medicines")).toInt(), 120);
}

}  // namespace mobile_content_page_test
}  // namespace carvelo
