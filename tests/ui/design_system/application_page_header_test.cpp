/*
 * Checks that a page header changes from its mobile form to a DesktopPageHeader when the
 * presentation changes, and that the same action button moves over alive.
 */
#include "ui/design_system/application_page_header.h"

#include "design_test_support.h"
#include "ui/design_system/desktop_page_header.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace application_page_header_test {

TEST(ApplicationPageHeaderTest, MobileColumnAndDesktopHeaderShareTheAction) {
  testing::Surroundings surroundings(true);
  auto* action = new QPushButton(QStringLiteral("Export"));
  // Becomes null if the button is deleted, which shows whether the action went down with the old
  // form.
  QPointer<QWidget> guard(action);
  auto* header = new ApplicationPageHeader(QStringLiteral("Records"), QStringLiteral("All sales"), action);
  surroundings.show(header, 360);
  EXPECT_EQ(qobject_cast<DesktopPageHeader*>(header->form()), nullptr);
  QLabel* title = nullptr;
  for (QLabel* label : header->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Records")) title = label;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font().pixelSize(), 20);
  EXPECT_TRUE(header->form()->isAncestorOf(action));
  // The mobile form stretches the action over the full width of the header.
  EXPECT_EQ(action->width(), 360);

  surroundings.marker()->setMobile(false);
  testing::settle();
  ASSERT_FALSE(guard.isNull());
  // Asked for again, because the form seen before the change is no longer the current one.
  auto* desktop = qobject_cast<DesktopPageHeader*>(header->form());
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->action(), action);
}

}  // namespace application_page_header_test
}  // namespace carvelo
