/*
 * Checks the logo label, the lookup of asset files in a chosen folder, and the painting of the
 * round badge.
 */
#include "ui/design_system/brand_logo.h"

#include "branding/round_logo.h"

#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTemporaryDir>

namespace carvelo {
namespace brand_logo_test {

TEST(BrandLogo, RoundLogoNamedForAssistiveTechnology) {
  testing::ensureShellApplication();
  QLabel* logo = brandLogo(38);
  EXPECT_EQ(logo->accessibleName(), QStringLiteral("CARVELO original logo"));
  EXPECT_EQ(logo->size(), QSize(38, 38));
  EXPECT_FALSE(logo->pixmap().isNull());
  // The label was made without a parent, so the test must delete it.
  delete logo;
}

TEST(BrandLogo, AssetsComeFromTheChosenFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  setAssetsDir(dir.path());
  EXPECT_TRUE(assetPath(QStringLiteral("missing.png")).isEmpty());
  QFile file(dir.filePath(QStringLiteral("present.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(assetPath(QStringLiteral("present.txt")), dir.path() + QStringLiteral("/present.txt"));
  // The chosen folder is kept beyond this test while dir is removed at its end, so the setting
  // must not go on pointing there.
  setAssetsDir(QString());
}

// The badge is cut round: its corners stay clear; inside is the logo, or the
// stand-in disc where the logo is missing.
TEST(BrandLogo, TheBadgeIsTheLogoCutRound) {
  testing::ensureShellApplication();
  QPixmap logo(8, 8);
  logo.fill(Qt::red);
  for (const auto& [drawn, centre] : {std::pair{logo, QColor(Qt::red)}, std::pair{QPixmap(), QColor(Qt::blue)}}) {
    QPixmap badge(40, 40);
    // A new pixmap's content is undefined; without this the corner checks would mean nothing.
    badge.fill(Qt::transparent);
    paintRoundLogo(badge, 40, drawn, Qt::blue);
    const QImage image = badge.toImage();
    EXPECT_EQ(image.pixelColor(20, 20), centre);
    // The circle has radius 20 round the middle, and this pixel lies about 26 away from it, so it
    // stays unpainted.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(38, 38).alpha(), 0);
  }
}

}  // namespace brand_logo_test
}  // namespace carvelo
