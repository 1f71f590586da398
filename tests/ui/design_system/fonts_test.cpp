#include "ui/design_system/fonts.h"

#include "design_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace carvelo {
namespace fonts_test {

QString repositoryAssets() {
  // tests/ui/design_system/ is three levels below the repository root.
  // A compiler cache may name the source relative to the build folder,
  // which holds the test program's folder.
  QString source = QStringLiteral(__FILE__);
  if (QFileInfo(source).isRelative()) source = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + source;
  return QFileInfo(source).dir().absoluteFilePath(QStringLiteral("../../../assets"));
}

TEST(FontsTest, TheBundledInterRegisters) {
  testing::ensureApplication();
  EXPECT_TRUE(loadCarveloFonts(repositoryAssets()));
}

TEST(FontsTest, MissingOrBrokenFontIsReported) {
  testing::ensureApplication();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(loadCarveloFonts(dir.path()));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fonts")));
  QFile broken(dir.filePath(QStringLiteral("fonts/Inter.ttf")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a font");
  broken.close();
  EXPECT_FALSE(loadCarveloFonts(dir.path()));
}

}  // namespace fonts_test
}  // namespace carvelo
