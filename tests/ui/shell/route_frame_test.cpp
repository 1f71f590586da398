/*
 * Follows one route frame as pages, queries and the presentation change. It checks which shell
 * hosts the page, and which page widgets survive: a page shown again stays, a replaced one is
 * destroyed, and one carried from the desktop to the mobile shell lives on.
 */
#include "ui/shell/route_frame.h"

#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QPointer>

namespace carvelo {
namespace route_frame_test {

TEST(RouteFrame, DesktopByDefaultMobileUnderTheMobilePresentation) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>());
  CarveloPresentation marker(false);
  auto* frame = new RouteFrame(*scope);
  marker.setChild(frame);

  // The test never deletes the pages itself; the guarded pointers show when the frame has done so.
  QPointer<QWidget> first = new QWidget;
  frame->showPage(first, QStringLiteral("/medicines/m1?batchId=b1"));
  ASSERT_NE(frame->desktopShell(), nullptr);
  EXPECT_EQ(frame->desktopShell()->location(), QStringLiteral("/medicines/m1"));
  EXPECT_EQ(frame->desktopShell()->page(), first);

  // Same page, other query: it stays.
  frame->showPage(first, QStringLiteral("/medicines/m1?batchId=b2"));
  testing::shellSettle();
  EXPECT_TRUE(first);

  QPointer<QWidget> second = new QWidget;
  frame->showPage(second, QStringLiteral("/sales"));
  testing::shellSettle();
  EXPECT_FALSE(first);
  EXPECT_EQ(frame->desktopShell()->page(), second);

  // The desktop shell disappears here, so the page has to leave it beforehand or it would be
  // destroyed along with its parent.
  marker.setMobile(true);
  frame->showPage(second, QStringLiteral("/customers?partyId=p1"));
  testing::shellSettle();
  EXPECT_EQ(frame->desktopShell(), nullptr);
  ASSERT_NE(frame->mobileShell(), nullptr);
  EXPECT_TRUE(second);
  EXPECT_EQ(frame->mobileShell()->page(), second);
  // The partyId alone makes this a secondary page, and going back removes it:
  // /customers?partyId=p1 leads to /customers.
  EXPECT_TRUE(frame->mobileShell()->isSecondary());
  EXPECT_EQ(frame->mobileShell()->backLocation(), QStringLiteral("/customers"));
}

}  // namespace route_frame_test
}  // namespace carvelo
