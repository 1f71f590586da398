#include "ui/design_system/brand_logo.h"

#include "ui/design_system/blank_pixmap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace carvelo {
namespace {

QString& assetsDirOverride() {
  static QString dir;
  return dir;
}

}  // namespace

void setAssetsDir(const QString& dir) { assetsDirOverride() = dir; }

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
  QPainter painter(&round);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size, size));
  painter.setClipPath(circle);
  const QString path = assetPath(kLogoAsset);
  const QPixmap logo = path.isEmpty() ? QPixmap() : QPixmap(path);
  if (logo.isNull()) {
    painter.fillPath(circle, QColor::fromRgba(0xFF1748AD));
  } else {
    painter.drawPixmap(QRectF(0, 0, size, size), logo, QRectF(logo.rect()));
  }
  painter.end();
  label->setPixmap(round);
  return label;
}

}  // namespace carvelo
