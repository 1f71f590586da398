/*
 * Checks the life of a snack bar: where it is placed, how long it stays, and that a new one
 * replaces the last. QPointer turns null when its object is deleted, which lets the test see a bar
 * go.
 */
#include "ui/design_system/snack_bar.h"

#include "design_test_support.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace carvelo {
namespace snack_bar_test {

TEST(SnackBar, OnePerWindowAtTheBottomForFourSeconds) {
  testing::ensureApplication();
  QWidget window;
  window.resize(900, 600);
  auto* inside = new QWidget(&window);
  QPointer<SnackBar> first = SnackBar::show(inside, QStringLiteral("Payment recorded."));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentWidget(), &window);
  EXPECT_EQ(first->hideTimer()->interval(), 4000);
  EXPECT_TRUE(first->hideTimer()->isSingleShot());
  // QRect::bottom() is the last row inside the rectangle, so a margin of 24 gives 575.
  EXPECT_EQ(first->geometry().bottom(), 600 - 24 - 1);

  QPointer<SnackBar> second = SnackBar::show(&window, QStringLiteral("Saved."));
  EXPECT_FALSE(first) << "the new one takes the place of the last";
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text(), QStringLiteral("Saved."));
  second->hideTimer()->start(0);  // its time is up
  for (int i = 0; i < 10 && second; ++i) {
    QCoreApplication::processEvents();
    // processEvents() called outside an event loop leaves deleteLater() pending, so those
    // deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_FALSE(second) << "it goes by itself";
}

}  // namespace snack_bar_test
}  // namespace carvelo
