/*
 * Checks that a page puts its child in a DesktopPage or a MobileContentPage according to the
 * surrounding presentation, and names that frame after the page id. A new id or a change of
 * presentation may touch the frame, but the child must survive both.
 */
#include "ui/design_system/application_page.h"

#include "design_test_support.h"
#include "ui/design_system/desktop_page.h"
#include "ui/design_system/mobile_content_page.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace carvelo {
namespace application_page_test {

TEST(ApplicationPageTest, DesktopFrameOutsideTheMobilePresentation) {
  testing::Surroundings surroundings;
  auto* page = new ApplicationPage(QStringLiteral("dashboard"), new QLabel(QStringLiteral("x")));
  surroundings.show(page, 900, 600);
  auto* desktop = qobject_cast<DesktopPage*>(page->frame());
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->objectName(), QStringLiteral("page-viewport-dashboard"));
}

TEST(ApplicationPageTest, MobileFramePadsTheChildAndKeepsItAcrossAChange) {
  testing::Surroundings surroundings(true);
  auto* child = new QLabel(QStringLiteral("x"));
  // A raw pointer can't show that its widget was deleted; this one turns null, so it is checked
  // before the child is used again.
  QPointer<QWidget> guard(child);
  auto* page = new ApplicationPage(QStringLiteral("sales"), child);
  surroundings.show(page, 360, 640);
  auto* mobile = qobject_cast<MobileContentPage*>(page->frame());
  ASSERT_NE(mobile, nullptr);
  EXPECT_EQ(mobile->objectName(), QStringLiteral("mobile-page-sales"));
  // The frame pads 16 pixels on each side: 360 - 32 leaves 328 for the child, starting at x 16.
  EXPECT_EQ(child->width(), 360 - 32);
  EXPECT_EQ(child->x(), 16);

  page->setPageId(QStringLiteral("sales-2"));
  ASSERT_FALSE(guard.isNull());
  EXPECT_EQ(page->frame()->objectName(), QStringLiteral("mobile-page-sales-2"));

  surroundings.marker()->setMobile(false);
  testing::settle();
  ASSERT_FALSE(guard.isNull());
  EXPECT_NE(qobject_cast<DesktopPage*>(page->frame()), nullptr);
  // The desktop frame carries the id set while the page was mobile.
  EXPECT_EQ(page->frame()->objectName(), QStringLiteral("page-viewport-sales-2"));
  EXPECT_EQ(page->child(), child);
  EXPECT_TRUE(page->isAncestorOf(child));
}

}  // namespace application_page_test
}  // namespace carvelo
