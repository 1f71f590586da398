/*
 * Locates asset files on disk and builds the round logo label from one of them. A directory set
 * through setAssetsDir affects lookups made after the call, not labels already built.
 */
#include "ui/design_system/brand_logo.h"

#include "branding/round_logo.h"
#include "ui/design_system/blank_pixmap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>

namespace carvelo {
namespace {

// A function-local static is created on first use, so start-up order does not matter.
QString& assetsDirOverride() {
  static QString dir;
  return dir;
}

}  // namespace

void setAssetsDir(const QString& dir) { assetsDirOverride() = dir; }

// Tries the override, then data/assets, then assets beside the program. The first regular file
// wins; no match gives an empty string.
QString assetPath(const QString& relative) {
  QStringList dirs;
  if (!assetsDirOverride().isEmpty()) dirs.append(assetsDirOverride());
  const QString programDir = QCoreApplication::applicationDirPath();
  dirs << programDir + QStringLiteral("/data/assets") << programDir + QStringLiteral("/assets");
  for (const QString& dir : dirs) {
    const QString path = dir + QLatin1Char('/') + relative;
    if (QFileInfo(path).isFile()) return path;
  }
  return QString();
}

QLabel* brandLogo(int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("brand-logo"));
  label->setAccessibleName(QStringLiteral("CARVELO original logo"));
  label->setFixedSize(size, size);
  QPixmap round = blankPixmap(size);
  const QString path = assetPath(kLogoAsset);
  // A logo file that was not found is passed on as a null pixmap.
  paintRoundLogo(round, size, path.isEmpty() ? QPixmap() : QPixmap(path), QColor::fromRgba(0xFF1748AD));
  label->setPixmap(round);
  return label;
}

}  // namespace carvelo
