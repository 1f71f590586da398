#include "ui/design_system/brand_logo.h"

#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace carvelo {
namespace brand_logo_test {

TEST(BrandLogo, RoundLogoNamedForAssistiveTechnology) {
  testing::ensureShellApplication();
  QLabel* logo = brandLogo(38);
  EXPECT_EQ(logo->accessibleName(), QStringLiteral("CARVELO original logo"));
  EXPECT_EQ(logo->size(), QSize(38, 38));
  EXPECT_FALSE(logo->pixmap().isNull());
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
  setAssetsDir(QString());
}

}  // namespace brand_logo_test
}  // namespace carvelo
