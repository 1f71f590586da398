#include "linux/program_icon.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace carvelo::host {
namespace {

constexpr int kSide = 64;

QPixmap DrawnLetter() {
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x0b, 0x2e, 0x5c));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(pixmap.rect(), 12, 12);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("C"));
  return pixmap;
}

// The square logo cut to the round badge the application shows.
QPixmap RoundLogo(const QPixmap& logo, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side, side));
  painter.setClipPath(circle);
  painter.drawPixmap(QRectF(0, 0, side, side), logo, QRectF(logo.rect()));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  const QPixmap logo(QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/branding/CARVELO-logo.png"));
  if (logo.isNull()) return QIcon(DrawnLetter());
  QIcon icon;
  for (int side : {16, 32, 48, 64, 128, 256}) icon.addPixmap(RoundLogo(logo, side));
  return icon;
}

}  // namespace carvelo::host
