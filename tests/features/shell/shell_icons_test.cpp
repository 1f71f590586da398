/*
 * Checks that each navigation destination's icon, and also an icon name nobody defined, yields a
 * pixmap that is not null, so no entry is left without a picture.
 */
#include "features/shell/shell_icons.h"

#include "features/shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace {

TEST(ShellIcons, EveryDestinationIconAndUnknownNamesDraw) {
  testing::ensureShellApplication();
  for (const Destination& destination : navigationDestinations()) {
    const QIcon icon = shellIcon(destination.icon, 21, Qt::white);
    EXPECT_FALSE(icon.pixmap(21, 21).isNull()) << destination.icon.toStdString();
  }
  EXPECT_FALSE(shellIcon(QStringLiteral("no_such_icon"), 16, Qt::black).pixmap(16, 16).isNull());
}

}  // namespace
}  // namespace carvelo
