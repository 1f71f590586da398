/*
 * Checks that the navigation destinations have known icons that look different from each other,
 * and how unknown names and the disabled state are drawn.
 */
#include "ui/design_system/line_icons.h"

#include "app/destinations.h"
#include "ui/design_system/design_test_support.h"

#include <gtest/gtest.h>

#include <QImage>

namespace carvelo {
namespace line_icons_test {

TEST(LineIcons, EveryRailDestinationHasItsOwnGlyph) {
  testing::ensureApplication();
  QList<QImage> drawn;
  for (const Destination& destination : navigationDestinations()) {
    SCOPED_TRACE(destination.label.toStdString());
    EXPECT_TRUE(hasLineIcon(destination.icon)) << destination.icon.toStdString();
    const QImage image = linePixmap(destination.icon, 24, Qt::black).toImage();
    // Compares pixels with each glyph drawn so far, so two names that lead to the same drawing
    // fail too. Size and colour are the same for all of them, which leaves the shape as the only
    // difference.
    for (const QImage& other : drawn) EXPECT_NE(image, other) << "two destinations share a glyph";
    drawn.append(image);
  }
}

TEST(LineIcons, UnknownNamesStillDrawAndDisabledIsGrey) {
  testing::ensureApplication();
  EXPECT_FALSE(hasLineIcon(QStringLiteral("no_such_icon")));
  // An unknown name still gives a usable pixmap, so callers that need to know must ask
  // hasLineIcon.
  EXPECT_FALSE(lineIcon(QStringLiteral("no_such_icon"), 16, Qt::black).pixmap(16, 16).isNull());
  const QIcon icon = lineIcon(QStringLiteral("save_outlined"), 16, Qt::black);
  EXPECT_NE(icon.pixmap(16, QIcon::Normal).toImage(), icon.pixmap(16, QIcon::Disabled).toImage());
}

}  // namespace line_icons_test
}  // namespace carvelo
